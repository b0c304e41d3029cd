// The main data file, its header page, the page pointer table (".dbp") and
// every record: its header page markup and, when the contents are encoded,
// every value of its contents pages.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/index/word_codes.h"
#include "engine/storage/file.h"
#include "engine/storage/record_object.h"
#include "engine/vocab/contents_format.h"
#include "tools/check/checks.h"
#include "tools/check/markup_check.h"

namespace qelix::check {
namespace {

using storage::kPageSize;

// Read size for both the page pointer table, 65536 16-byte entries at a time, and record contents.
constexpr size_t kReadBlock = size_t{1} << 20;

std::string RecordWhere(uint32_t n, uint64_t offset) {
  return Format("record %u (offset %llu)", n, static_cast<unsigned long long>(offset));
}

// Reports where the first page's markup breaks, then parses it with the engine's parser anyway so
// the member checks still run; facts.records must already be loaded for the nRecords comparison.
void CheckHeaderPage(const storage::File& main, DatabaseFacts& facts, Problems& problems) {
  const std::string& file = facts.main_path;
  std::string page(kPageSize, '\0');
  if (!main.ReadAt(0, page.data(), kPageSize)) {
    problems.Add(file, "header page", "cannot be read");
    return;
  }
  if (auto error = MarkupError(page)) problems.Add(file, "header page", "markup: " + *error);
  storage::RecordObject header;
  header.Parse(page);
  if (header.name() != "KVRBase") problems.Add(file, "header page", "object \"" + header.name() + "\", expected \"KVRBase\"");
  for (const char* name : {"Version", "nRecords", "Flags"}) {
    const storage::RecordMember* m = header.FindMember(name);
    if (!m || m->type != storage::MemberType::kInteger)
      problems.Add(file, "header page", Format("no integer member \"%s\"", name));
  }
  // facts.flags is set only from an integer Flags member; otherwise it keeps its earlier value.
  if (const storage::RecordMember* m = header.FindMember("Flags"); m && m->type == storage::MemberType::kInteger)
    facts.flags = static_cast<uint32_t>(m->integer);
  if (const storage::RecordMember* m = header.FindMember("nRecords");
      m && m->type == storage::MemberType::kInteger && static_cast<uint64_t>(m->integer) != facts.records.size())
    problems.Add(file, "header page",
                 Format("\"nRecords\" is %d, the page pointer table holds %zu records", m->integer, facts.records.size()));
}

void LoadPagePointers(DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kPagePointerExt);
  storage::File file;
  uint64_t size = 0;
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) {
    // A missing table is a problem only when the main file holds pages behind its header page;
    // e.g. 10240 bytes give 4 such pages.
    if (facts.main_size > kPageSize)
      problems.Add(path, "", Format("missing: the main data file holds %llu pages of records that no table points at",
                                    static_cast<unsigned long long>((facts.main_size - kPageSize) / kPageSize)));
    return;
  }
  // The WHERE offset is the start of the cut-off entry, e.g. 40 bytes point at 32; the partial
  // entry is ignored.
  if (size % storage::kPagePointerEntrySize != 0)
    problems.Add(path, Format("offset %llu", static_cast<unsigned long long>(size / 16 * 16)),
                 Format("size %llu is not a whole number of 16-byte entries (the last one is cut off)",
                        static_cast<unsigned long long>(size)));
  const uint64_t count = size / storage::kPagePointerEntrySize;
  // Records are numbered with uint32_t, so a larger table is not loaded.
  if (count > UINT32_MAX) {
    problems.Add(path, "", "more entries than records can be numbered");
    return;
  }
  facts.records.resize(count);
  std::vector<uint8_t> block(kReadBlock);
  for (uint64_t at = 0; at < count;) {
    const uint64_t n = std::min<uint64_t>(count - at, kReadBlock / storage::kPagePointerEntrySize);
    if (!file.ReadAt(at * storage::kPagePointerEntrySize, block.data(), n * storage::kPagePointerEntrySize)) {
      problems.Add(path, Format("entry %llu", static_cast<unsigned long long>(at)), "cannot be read");
      // Only the entries decoded before the failed read are kept, so later checks see a shorter
      // table.
      facts.records.resize(at);
      return;
    }
    for (uint64_t k = 0; k < n; ++k)
      facts.records[at + k] = storage::DecodePagePointer(block.data() + k * storage::kPagePointerEntrySize);
    at += n;
  }
}

// Each entry: whole pages, behind the header page, inside the main data
// file; and no two records on one page.
void CheckPagePointers(DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kPagePointerExt);
  const size_t n = facts.records.size();
  facts.usable.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    const storage::PagePointer& e = facts.records[i];
    // Every entry's pages are counted, rounded up, including entries found bad below; e.g. 5000
    // bytes count as 3 pages of 2048.
    facts.page_count += (uint64_t{e.size} + kPageSize - 1) / kPageSize;
    const std::string where = Format("entry %zu (offset %zu)", i, i * storage::kPagePointerEntrySize);
    std::string what;
    // The tests run in order and only the first failure is reported; the last is written as a
    // subtraction so offset + size cannot overflow.
    if (e.offset < kPageSize || e.offset % kPageSize != 0)
      what = Format("record offset %llu is not a page boundary behind the header page",
                    static_cast<unsigned long long>(e.offset));
    else if (e.size == 0 || e.size % kPageSize != 0)
      what = Format("record size %u is not a whole number of pages", e.size);
    else if (e.offset > facts.main_size || e.size > facts.main_size - e.offset)
      what = Format("record at %llu of %u bytes ends past the end of the main data file (%llu bytes)",
                    static_cast<unsigned long long>(e.offset), e.size, static_cast<unsigned long long>(facts.main_size));
    if (!what.empty()) {
      problems.Add(path, where, what);
      continue;
    }
    // A nonzero reserved field is reported, but the record stays usable.
    if (e.reserved != 0) problems.Add(path, where, Format("reserved field is %u, expected 0", e.reserved));
    facts.usable[i] = true;
  }
  std::vector<uint32_t> order;
  for (size_t i = 0; i < n; ++i)
    if (facts.usable[i]) order.push_back(static_cast<uint32_t>(i));
  // Only usable entries are sorted by offset; each is compared with the one just before it, so an
  // overlap is named once per pair of neighbours.
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return facts.records[a].offset < facts.records[b].offset; });
  for (size_t k = 1; k < order.size(); ++k) {
    const storage::PagePointer& a = facts.records[order[k - 1]];
    const storage::PagePointer& b = facts.records[order[k]];
    if (a.offset + a.size > b.offset)
      problems.Add(path, Format("entry %u", order[k]),
                   Format("record %u shares pages with record %u (offsets %llu and %llu)", order[k], order[k - 1],
                          static_cast<unsigned long long>(b.offset), static_cast<unsigned long long>(a.offset)));
  }
}

// Word references must name a vocabulary entry; literals keep bits 30..24
// clear; no case code 3 is ever written.
void CheckContents(const storage::File& main, uint32_t n, const storage::PagePointer& e, size_t vocabulary_size,
                   std::vector<uint8_t>& block, const std::string& file, Problems& problems) {
  uint64_t bad = 0;
  std::string first;
  for (uint64_t at = kPageSize; at < e.size;) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(e.size - at, block.size()));
    if (!main.ReadAt(e.offset + at, block.data(), length)) {
      problems.Add(file, RecordWhere(n, e.offset), Format("contents cannot be read at byte %llu", static_cast<unsigned long long>(at)));
      return;
    }
    for (size_t k = 0; k + 4 <= length; k += 4) {
      const uint32_t v = storage::GetU32(block.data() + k);
      // Values with none of the kEndTestMask bits set are skipped without further tests.
      if ((v & vocab::kEndTestMask) == 0) continue;
      std::string what;
      // The literal bit chooses first; a value gets either the literal test or the case and index
      // tests, never both.
      if (v & vocab::kLiteralBit) {
        if (v & 0x7F000000u) what = "literal with bits 30..24 set";
      } else if ((v >> vocab::kCaseShift) == 3) {
        what = "word reference with case code 3";
      } else if ((v & vocab::kIndexMask) > vocabulary_size) {
        what = Format("word reference %u beyond the vocabulary's %zu words", v & vocab::kIndexMask, vocabulary_size);
      }
      if (what.empty()) continue;
      // Only the first bad value's text is kept; the count is appended when there were more.
      if (bad++ == 0)
        first = Format("contents value 0x%08x at byte %llu of the record: %s", v, static_cast<unsigned long long>(at + k),
                       what.c_str());
    }
    at += length;
  }
  if (bad > 0)
    problems.Add(file, RecordWhere(n, e.offset),
                 bad == 1 ? first : first + Format(" (%llu bad values in the record)", static_cast<unsigned long long>(bad)));
}

}  // namespace

// Copies at most out.size() bytes, so longer names are cut; the value-initialized rest stays zero.
MemberName MemberNameOf(std::string_view name) {
  MemberName out{};
  std::memcpy(out.data(), name.data(), std::min(name.size(), out.size()));
  return out;
}

void CheckRecords(DatabaseFacts& facts, Problems& problems) {
  const std::string& file = facts.main_path;
  storage::File main;
  // An unopenable main file stops every record check, and main_readable is not set.
  if (!main.Open(file, O_RDONLY) || !main.Size(&facts.main_size)) {
    problems.Add(file, "", "cannot be opened for reading");
    return;
  }
  facts.main_readable = true;
  // Loaded before the header page check, which compares nRecords with the table's count.
  LoadPagePointers(facts, problems);
  // A main file shorter than one page has no header page to check, but the table checks still run.
  if (facts.main_size < kPageSize) {
    problems.Add(file, "", Format("%llu bytes, shorter than the 2048-byte header page",
                                  static_cast<unsigned long long>(facts.main_size)));
  } else {
    if (facts.main_size % kPageSize != 0)
      problems.Add(file, Format("offset %llu", static_cast<unsigned long long>(facts.main_size / kPageSize * kPageSize)),
                   Format("size %llu is not a whole number of pages (the last page is cut off)",
                          static_cast<unsigned long long>(facts.main_size)));
    CheckHeaderPage(main, facts, problems);
  }
  // Fills usable and page_count, which the loop below and the index check's page test rely on.
  CheckPagePointers(facts, problems);

  // Records in file order: sequential reads, and the order in which the
  // vocabulary pass met their header pages (for the date list).
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < facts.records.size(); ++i)
    if (facts.usable[i]) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return facts.records[a].offset < facts.records[b].offset; });
  // Contents are checked only for an indexed database with a loaded vocabulary.
  const bool check_contents = facts.indexed() && facts.vocabulary.has_value();
  std::vector<uint8_t> block(kReadBlock);
  std::string page(kPageSize, '\0');
  for (uint32_t n : order) {
    const storage::PagePointer& e = facts.records[n];
    // An unreadable header page skips the record, including its date key.
    if (!main.ReadAt(e.offset, page.data(), kPageSize)) {
      problems.Add(file, RecordWhere(n, e.offset), "record header page cannot be read");
      continue;
    }
    const auto error = MarkupError(page);
    if (error) problems.Add(file, RecordWhere(n, e.offset), "record header page markup: " + *error);
    storage::RecordObject record;
    record.Parse(page);
    bool dated = false;
    for (size_t m = 0; m < record.member_count(); ++m) {
      const storage::RecordMember& member = record.member(m);
      // Member names are collected only from records whose markup is well-formed.
      if (!error) facts.member_names.insert(MemberNameOf(member.name));
      if (member.name == "WriteTime") {
        // Each WriteTime member adds one date key in file order; a record without one adds key 0
        // below.
        facts.date_keys.push_back(index::DateKey(member.ValueText().c_str()));
        dated = true;
      }
      // Keeps the largest integer PictBase over all records.
      if (member.name == "PictBase" && member.type == storage::MemberType::kInteger)
        facts.largest_pict_base = std::max<int64_t>(facts.largest_pict_base, member.integer);
    }
    if (!dated) facts.date_keys.push_back(0);
    if (check_contents) CheckContents(main, n, e, facts.vocabulary->size(), block, file, problems);
  }
}

}  // namespace qelix::check
