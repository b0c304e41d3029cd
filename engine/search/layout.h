// What the search and its results need to know of one database's files:
// where its records lie and where their real pages begin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/storage/page_format.h"

namespace qelix::search {

struct DatabaseLayout {
  std::span<const storage::PagePointer> records;  // in record order
  std::span<const uint32_t> first_real_pages;     // per record
  std::span<const uint32_t> real_page_offsets;    // per real page: offset in its record
  uint32_t storage_pages = 0;
  std::span<const uint32_t> dates;  // per record; empty when there is no date list
  // Set only when every record ends at or after the end of the one before
  // (RecordsInFileOrder); lets a record be found by binary search. False
  // is always safe.
  bool in_file_order = false;

  uint32_t record_count() const { return static_cast<uint32_t>(records.size()); }
  uint32_t real_page_count() const { return static_cast<uint32_t>(real_page_offsets.size()); }
};

inline uint64_t RecordEnd(const storage::PagePointer& r) { return r.offset + r.size; }

// Whether each record ends at or after the end of the one before.
inline bool RecordsInFileOrder(std::span<const storage::PagePointer> records) {
  uint64_t end = 0;
  for (const storage::PagePointer& r : records) {
    if (RecordEnd(r) < end) return false;
    end = RecordEnd(r);
  }
  return true;
}

// Moves `record` forward to the first record whose end lies beyond file
// offset `offset`; answers false when none does.
inline bool AdvanceRecord(const DatabaseLayout& db, uint64_t offset, uint32_t* record) {
  if (*record >= db.records.size()) return false;
  if (db.in_file_order) {
    // The ends ascend: steps that double from the current record, then
    // halving, so hits close together stay cheap and far ones too.
    const size_t n = db.records.size();
    size_t low = *record;
    if (RecordEnd(db.records[low]) > offset) return true;
    // From here on record `low` ends at or before `offset`.
    size_t step = 1, high = low + 1;
    while (high < n && RecordEnd(db.records[high]) <= offset) {
      low = high;
      step <<= 1;
      high = low + step;
    }
    if (high > n) high = n;
    const auto it = std::partition_point(db.records.begin() + low + 1, db.records.begin() + high,
                                         [offset](const storage::PagePointer& r) { return RecordEnd(r) <= offset; });
    *record = static_cast<uint32_t>(it - db.records.begin());
  } else {
    while (*record < db.records.size() && RecordEnd(db.records[*record]) <= offset) ++*record;
  }
  return *record < db.records.size();
}

}  // namespace qelix::search
