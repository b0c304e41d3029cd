// The real-page file (".rpp"): "RPP1", 12, R; one first real page per
// record; R offsets. A record's real pages start with its header page
// (offset 0) and ascend within the record.
#include <fcntl.h>

#include <cstring>

#include "engine/storage/file.h"
#include "tools/check/checks.h"

namespace qelix::check {

// After the 12-byte header the table holds one u32 first real page per record, then R u32 offsets;
// a missing file is a problem only for an indexed database.
void CheckRealPages(const DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kRealPageExt);
  storage::File file;
  uint64_t size = 0;
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) {
    if (facts.indexed())
      problems.Add(path, "", "missing: the indexed database has lost where its documents' pages begin");
    return;
  }
  uint8_t header[storage::kRealPageHeaderSize];
  if (size < sizeof header || !file.ReadAt(0, header, sizeof header)) {
    problems.Add(path, "", Format("%llu bytes, shorter than its 12-byte header", static_cast<unsigned long long>(size)));
    return;
  }
  // A wrong magic or header size is reported and the check goes on.
  if (std::memcmp(header, storage::kRealPageMagic, 4) != 0) problems.Add(path, "offset 0", "magic is not \"RPP1\"");
  if (storage::GetU32(header + 4) != storage::kRealPageHeaderSize)
    problems.Add(path, "offset 4", Format("header size %u, expected 12", storage::GetU32(header + 4)));
  const uint64_t records = facts.records.size();
  const uint64_t real_pages = storage::GetU32(header + 8);
  // E.g. 3 records and 5 real pages need 12 + 4 * (3 + 5) = 44 bytes; the record count comes from
  // the page pointer table.
  const uint64_t expected = storage::kRealPageHeaderSize + 4 * (records + real_pages);
  // With another size the two parts of the table cannot be told apart, so nothing further is
  // checked.
  if (size != expected) {
    problems.Add(path, "", Format("%llu bytes, expected %llu for %llu records and %llu real pages",
                                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(expected),
                                  static_cast<unsigned long long>(records), static_cast<unsigned long long>(real_pages)));
    return;
  }
  std::vector<uint8_t> bytes(size - storage::kRealPageHeaderSize);
  if (!bytes.empty() && !file.ReadAt(storage::kRealPageHeaderSize, bytes.data(), bytes.size())) {
    problems.Add(path, "", "cannot be read");
    return;
  }
  auto first = [&](uint64_t i) { return storage::GetU32(bytes.data() + 4 * i); };
  auto offset = [&](uint64_t r) { return storage::GetU32(bytes.data() + 4 * (records + r)); };
  auto where = [](uint64_t at) { return Format("offset %llu", static_cast<unsigned long long>(at)); };
  for (uint64_t i = 0; i < records; ++i) {
    const uint64_t begin = first(i);
    // Record i's real pages run from first(i) up to first(i + 1), and the last record's run to R.
    const uint64_t end = i + 1 < records ? first(i + 1) : real_pages;
    const uint64_t entry_at = storage::kRealPageHeaderSize + 4 * i;
    // A run that starts past R or ends before it starts is reported and its offsets are skipped.
    if (begin > real_pages || end < begin) {
      problems.Add(path, where(entry_at),
                   Format("record %llu: first real page %llu, expected between %llu and %llu",
                          static_cast<unsigned long long>(i), static_cast<unsigned long long>(begin),
                          static_cast<unsigned long long>(i == 0 ? 0 : first(i - 1)),
                          static_cast<unsigned long long>(std::min(end, real_pages))));
      continue;
    }
    if (i == 0 && begin != 0)
      problems.Add(path, where(entry_at), Format("record 0: first real page %llu, expected 0", static_cast<unsigned long long>(begin)));
    const uint64_t record_size = facts.records[i].size;
    for (uint64_t r = begin; r < end; ++r) {
      const uint64_t o = offset(r);
      // A record's first real page is at offset 0, its header page; later ones rise strictly, stay
      // inside the record and sit on 4-byte steps, e.g. 0, 2048, 6144 pass while 0, 2048, 2048
      // fail at the third.
      const bool ordered = r == begin ? o == 0 : o > offset(r - 1);
      if (!ordered || o >= record_size || o % 4 != 0) {
        problems.Add(path, where(storage::kRealPageHeaderSize + 4 * (records + r)),
                     Format("real page %llu of record %llu at byte %llu: expected %s, inside the record's %llu bytes and "
                            "on a 4-byte boundary",
                            static_cast<unsigned long long>(r), static_cast<unsigned long long>(i),
                            static_cast<unsigned long long>(o), r == begin ? "0 for its first real page" : "above the one before",
                            static_cast<unsigned long long>(record_size)));
        // Only the first bad offset of a record is reported.
        break;
      }
    }
  }
}

}  // namespace qelix::check
