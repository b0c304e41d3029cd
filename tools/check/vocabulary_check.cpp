// The global vocabulary: the file decodes whole, its entries are in word
// order, and runs of one form are marked as runs (first entry "same as
// next", last "same as previous").
#include <cstring>

#include "engine/vocab/voc_file.h"
#include "tools/check/checks.h"

namespace qelix::check {

// The file is decoded as front-coded when its path says so, otherwise as fixed vocab::kEntryBytes
// entries. The entries go to facts.vocabulary whatever problems were found, unless front-coded
// decoding fails, which ends the check with facts untouched.
void CheckVocabulary(const std::string& path, DatabaseFacts& facts, Problems& problems) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    problems.Add(path, "", "the global vocabulary cannot be read (missing or not readable)");
    return;
  }
  const uint8_t* data = bytes.data();
  std::vector<vocab::VocEntry> entries;
  if (vocab::IsFrontCodedPath(path)) {
    auto decoded = vocab::DecodeFrontCoded(std::span(data, bytes.size()));
    if (!decoded) {
      problems.Add(path, "", Format("front-coded entries do not decode within the file's %zu bytes "
                                    "(an entry is cut off or its lengths are wrong)",
                                    bytes.size()));
      return;
    }
    entries = std::move(*decoded);
  } else {
    // A partial last entry is reported at its start and then dropped by the division.
    if (bytes.size() % vocab::kEntryBytes != 0)
      problems.Add(path, Format("offset %zu", bytes.size() / vocab::kEntryBytes * vocab::kEntryBytes),
                   Format("size %zu is not a whole number of %zu-byte entries", bytes.size(), vocab::kEntryBytes));
    entries.resize(bytes.size() / vocab::kEntryBytes);
    if (!entries.empty()) std::memcpy(entries.data(), data, entries.size() * vocab::kEntryBytes);
  }
  if (entries.empty()) problems.Add(path, "", "the vocabulary holds no words");

  for (size_t i = 0; i < entries.size(); ++i) {
    const vocab::VocEntry& e = entries[i];
    auto where = [i] { return Format("entry %zu", i); };
    if (e.word[0] == '\0') problems.Add(path, where(), "empty word form");
    // The first entry has no entry before it, so it is checked only for an empty form.
    if (i == 0) continue;
    const vocab::VocEntry& prev = entries[i - 1];
    const int order = vocab::CompareWords(prev.word, e.word);
    auto pair = [&] { return "\"" + std::string(prev.form()) + "\", \"" + std::string(e.form()) + "\""; };
    if (order > 0) {
      problems.Add(path, where(), "out of word order after the entry before: " + pair());
    } else if (prev.has_flag(vocab::kSameAsNext) != (order == 0) || e.has_flag(vocab::kSameAsPrevious) != (order == 0)) {
      problems.Add(path, where(),
                   order == 0 ? "same form as the entry before but not marked as one run: " + pair()
                              : "marked as one run with the entry before but the forms differ: " + pair());
    }
  }
  facts.vocabulary = std::move(entries);
}

}  // namespace qelix::check
