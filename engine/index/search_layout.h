// What the search and its results need to know of one database's files:
// where its records lie and where their real pages begin.
#pragma once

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

  uint32_t record_count() const { return static_cast<uint32_t>(records.size()); }
  uint32_t real_page_count() const { return static_cast<uint32_t>(real_page_offsets.size()); }
};

// Moves `record` forward to the first record whose end lies beyond file
// offset `offset`; answers false when none does.
inline bool AdvanceRecord(const DatabaseLayout& db, uint64_t offset, uint32_t* record) {
  while (*record < db.records.size() && db.records[*record].offset + db.records[*record].size <= offset) ++*record;
  return *record < db.records.size();
}

}  // namespace qelix::search
