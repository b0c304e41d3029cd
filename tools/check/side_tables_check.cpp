// The tables the vocabulary pass leaves beside the index: the date list
// (".date", one key per record from its "WriteTime") and the field table
// (".ff", the numbered member names in word order).
#include <algorithm>
#include <cstring>

#include "tools/check/checks.h"

namespace qelix::check {
namespace {

// Stops at the first zero byte or after vocab::kWordBytes bytes, so a name filling its whole field
// without a zero is not read past the field.
std::string NameText(const char* word) { return std::string(word, strnlen(word, vocab::kWordBytes)); }

}  // namespace

// A missing date list is a problem only for an indexed database; otherwise the check ends quietly.
// A length that is not a multiple of 4, a wrong key count and wrong keys are each reported, and
// checking goes on after each.
void CheckDateList(const DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kDateListExt);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    if (facts.indexed()) problems.Add(path, "", "missing: the indexed database has lost its date list");
    return;
  }
  // The offset named is where the partial key starts: 10 bytes give offset 8, and the division
  // below counts 2 whole keys.
  if (bytes.size() % 4 != 0)
    problems.Add(path, Format("offset %zu", bytes.size() / 4 * 4),
                 Format("size %zu is not a whole number of 4-byte keys", bytes.size()));
  const size_t count = bytes.size() / 4;
  // The shorter list sets the expected length: with 5 records and 4 derived keys, 4 keys are
  // expected.
  const size_t expected = std::min(facts.date_keys.size(), facts.records.size());
  if (count != expected)
    problems.Add(path, "", Format("%zu date keys for %zu records (the list is cut off or out of date)", count, expected));
  size_t wrong = 0;
  for (size_t i = 0; i < std::min(count, facts.date_keys.size()); ++i) {
    const uint32_t key = storage::GetU32(bytes.data() + 4 * i);
    if (key == facts.date_keys[i]) continue;
    // Only the first wrong key gets its own line with its offset; the post-increment makes that
    // the pass where wrong was still 0.
    if (wrong++ == 0)
      problems.Add(path, Format("offset %zu", 4 * i),
                   Format("key %zu is %u, expected %u from the \"WriteTime\" of the record it stands for", i, key,
                          facts.date_keys[i]));
  }
  // A lone wrong key was already named above, so the total is added only from two on.
  if (wrong > 1) problems.Add(path, "", Format("%zu keys differ from the records' \"WriteTime\" in all", wrong));
}

void CheckFieldTable(DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kFieldTableExt);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    if (facts.indexed()) problems.Add(path, "", "missing: the indexed database has lost its field table");
    return;
  }
  // The problem count before this table's checks decides at the end whether field_count may be
  // recorded.
  const size_t before = problems.count();
  if (bytes.size() % vocab::kEntryBytes != 0)
    problems.Add(path, Format("offset %zu", bytes.size() / vocab::kEntryBytes * vocab::kEntryBytes),
                 Format("size %zu is not a whole number of 28-byte entries", bytes.size()));
  const size_t count = bytes.size() / vocab::kEntryBytes;
  std::vector<vocab::VocEntry> entries(count);
  if (count) std::memcpy(entries.data(), bytes.data(), count * vocab::kEntryBytes);
  // Slot i marks field number i as seen, and slot 0 stays unused. With 3 entries coded 1, 3, 3,
  // the second 3 finds its slot set and is reported, as is any 0 or number above 3.
  std::vector<bool> numbered(count + 1, false);
  bool sorted = true;
  for (size_t i = 0; i < count; ++i) {
    const vocab::VocEntry& e = entries[i];
    const std::string where = Format("entry %zu (offset %zu)", i, i * vocab::kEntryBytes);
    const uint32_t number = static_cast<uint32_t>(e.code);
    if (number == 0 || number > count || numbered[number])
      problems.Add(path, where,
                   Format("field number %u: expected each of 1 to %zu once", number, count));
    else
      numbered[number] = true;
    if (e.word[0] == '\0') problems.Add(path, where, "empty field name");
    // A result of 0 fails too, so two equal names count as out of order, as do descending ones.
    if (i > 0 && vocab::CompareWords(entries[i - 1].word, e.word) >= 0) {
      sorted = false;
      problems.Add(path, where, "name \"" + NameText(e.word) + "\" not in order after \"" +
                                    NameText(entries[i - 1].word) + "\"");
    }
  }
  // Every member name of the records must have its field, unless the
  // records changed after the last index build.
  auto before_in_order = [](const vocab::VocEntry& a, const vocab::VocEntry& b) {
    return vocab::CompareWords(a.word, b.word) < 0;
  };
  // The binary search below needs the entries in order, so when they are not, an empty set is
  // walked and the member-name lookup is skipped.
  for (const MemberName& name : sorted ? facts.member_names : std::set<MemberName, MemberNameOrder>{}) {
    vocab::VocEntry key;
    std::memcpy(key.word, name.data(), name.size());
    const bool found = std::binary_search(entries.begin(), entries.end(), key, before_in_order);
    if (!found) problems.Add(path, "", "no field for the member name \"" + NameText(name.data()) + "\" that records use");
  }
  // Set only when this call added no problem, so a damaged table leaves field_count untouched.
  if (problems.count() == before) facts.field_count = static_cast<uint32_t>(count);
}

}  // namespace qelix::check
