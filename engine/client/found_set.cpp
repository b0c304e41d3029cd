/*
 * Maps between pages and records of a search result. page_bits marks found pages, most significant
 * bit first, and record_starts holds each record's first page followed by the page total. PagesOf
 * gives a record's half-open page range, which FoundPagesOf walks through PageFound.
 */
#include <algorithm>

#include "qelix/engine/client.h"

namespace qelix::engine {

bool FoundSet::PageFound(uint32_t page) const {
  const size_t byte = page / 8;
  // Page 4 tests mask 0x80 >> 4 = 0x08 in byte 0. A page beyond the bitmap counts as not found.
  return byte < page_bits.size() && (page_bits[byte] & (0x80u >> (page % 8))) != 0;
}

uint32_t FoundSet::RecordOfPage(uint32_t page) const {
  if (record_starts.size() < 2 || page >= record_starts.back())
    return record_starts.empty() ? 0 : static_cast<uint32_t>(record_starts.size() - 1);
  // The search leaves out the final total. With starts {0,3,4,8}, page 3 lands after the 3 at
  // index 2, giving record 1. Pages at or past the total give the record count.
  const auto after = std::upper_bound(record_starts.begin(), record_starts.end() - 1, page);
  return static_cast<uint32_t>(after - record_starts.begin()) - 1;
}

std::pair<uint32_t, uint32_t> FoundSet::PagesOf(uint32_t record) const {
  if (record + 1 >= record_starts.size()) return {0, 0};
  // A record whose start lies past the next one's (a damaged table) has no pages.
  return {record_starts[record], std::max(record_starts[record], record_starts[record + 1])};
}

std::vector<uint32_t> FoundSet::FoundPagesOf(uint32_t record) const {
  std::vector<uint32_t> pages;
  const auto [first, end] = PagesOf(record);
  for (uint32_t p = first; p < end; ++p) {
    if (PageFound(p)) pages.push_back(p);
  }
  return pages;
}

}  // namespace qelix::engine
