/*
 * Keeps the navigation state of one search result. `start` lists each record's first page and ends
 * with the page count as a sentinel. `bits` marks found pages most-significant-bit first, and
 * `order` lists the found records in display order. NextFound and PreviousFound scan the bit set
 * one page at a time. The document and page moves build on them and set `current_page` and
 * `position`. Only FollowCurrentPage sets `current_document`, so callers run it after a move,
 * before the next page move tests document bounds.
 */
#include "app/qelix/result_state.h"

#include <algorithm>

namespace qelix::app {

void ResultState::Reset(uint32_t total_pages, std::vector<uint32_t> record_starts) {
  pages = total_pages;
  start = std::move(record_starts);
  // The sentinel makes `start[r + 1]` valid for the last record; for example, pages 10 with starts
  // {0, 4} becomes {0, 4, 10}, and a list already ending in 10 is left as it is.
  if (start.empty() || start.back() != pages) start.push_back(pages);
  ClearFound();
}

void ResultState::ClearFound() {
  // One bit per page, rounded up to whole bytes; 10 pages need 2 bytes.
  bits.assign((pages + 7) / 8, 0);
  found_pages = 0;
  found_documents = 0;
  order.clear();
  position = 0;
  current_page = 0;
  current_document = -1;
}

bool ResultState::PageFound(uint32_t page) const {
  return page / 8 < bits.size() && (bits[page / 8] & (0x80 >> (page % 8))) != 0;
}

int ResultState::RecordOfPage(uint32_t page) const {
  if (start.size() < 2) return -1;
  // The search leaves out the sentinel, so a page past the last start still maps to the last
  // record; with {0, 4, 10}, page 5 and page 12 both give record 1.
  auto it = std::upper_bound(start.begin(), start.end() - 1, page);
  if (it == start.begin()) return -1;
  return static_cast<int>(it - start.begin()) - 1;
}

int ResultState::TextPages(int record) const {
  if (record < 0 || static_cast<size_t>(record) + 1 >= start.size()) return 0;
  // The first page holds members, hence the minus one; with {0, 4, 10}, record 0 has 4 - 0 - 1 = 3
  // text pages, and a one-page record gives 0.
  const int n = static_cast<int>(start[record + 1]) - static_cast<int>(start[record]) - 1;
  return n > 0 ? n : 0;
}

std::optional<uint32_t> ResultState::NextFound(int64_t s) const {
  if (s < 0) s = 0;
  int64_t p = std::min<int64_t>(pages, s);
  // The test count caps the scan at P steps even when P is large and s is small.
  for (uint32_t tests = 0; tests < pages && p < pages; ++tests, ++p) {
    if (PageFound(static_cast<uint32_t>(p))) return static_cast<uint32_t>(p);
  }
  return std::nullopt;
}

std::optional<uint32_t> ResultState::PreviousFound(int64_t s) const {
  int64_t p = std::min<int64_t>(pages, s);
  for (uint32_t tests = 0; tests < pages && p >= 0; ++tests, --p) {
    if (PageFound(static_cast<uint32_t>(p))) return static_cast<uint32_t>(p);
  }
  return std::nullopt;
}

namespace {
// Clamps at zero so that a first record starting on page 0 does not wrap to the largest uint32_t.
uint32_t Below(uint32_t v) { return v == 0 ? 0 : v - 1; }
}  // namespace

bool ResultState::FirstFound() {
  if (!HasFound()) return false;
  position = 0;
  const uint32_t first = start[order[0]];
  // The scan runs to the end of all pages, not just this record, so the page found may lie in a
  // later record; with none left, the page just before the record's start is used.
  current_page = NextFound(first).value_or(Below(first));
  return true;
}

bool ResultState::NextDocument() {
  if (!HasFound() || position + 1 >= static_cast<int>(order.size())) return false;
  const uint32_t first = start[order[position + 1]];
  current_page = NextFound(first).value_or(Below(first));
  ++position;
  return true;
}

bool ResultState::PreviousDocument() {
  if (!HasFound() || position <= 0) return false;
  // The next record's start is one past the last page of the previous document, so the scan begins
  // at its last page.
  const uint32_t end = start[order[position - 1] + 1];
  current_page = PreviousFound(static_cast<int64_t>(end) - 1).value_or(end);
  --position;
  return true;
}

bool ResultState::LastFound() {
  if (!HasFound()) return false;
  position = static_cast<int>(order.size()) - 1;
  const uint32_t end = start[order[position] + 1];
  current_page = PreviousFound(static_cast<int64_t>(end) - 1).value_or(end);
  return true;
}

bool ResultState::NextPage() {
  if (!HasFound()) return false;
  const auto c = NextFound(static_cast<int64_t>(current_page) + 1);
  const uint32_t doc_end = current_document >= 0 ? start[current_document + 1] : 0;
  // When no document is known, or the next found page lies at or past the current document's end,
  // the move becomes a document step in `order`.
  if (!c || current_document < 0 || *c >= doc_end) return NextDocument();
  current_page = *c;
  return true;
}

bool ResultState::PreviousPage() {
  if (!HasFound()) return false;
  const auto n = PreviousFound(static_cast<int64_t>(current_page) - 1);
  if (!n || current_document < 0 || *n < start[current_document] || current_page == 0)
    return PreviousDocument();
  current_page = *n;
  return true;
}

void ResultState::FollowCurrentPage() {
  current_document = RecordOfPage(current_page);
  // A record missing from `order`, including -1 cast to uint32_t, leaves `position` unchanged.
  auto it = std::find(order.begin(), order.end(), static_cast<uint32_t>(current_document));
  if (it != order.end()) position = static_cast<int>(it - order.begin());
}

std::vector<uint32_t> BuildOrder(SortKey key, SortDirection direction,
                                 const std::vector<uint32_t>& records, uint32_t found_documents) {
  // Only the first `found_documents` entries take part; a shorter list is used whole.
  std::vector<uint32_t> order(records.begin(),
                              records.begin() + std::min<size_t>(records.size(), found_documents));
  // Sorting by number sorts ascending and reverses for descending. The other keys keep the given
  // order and reverse it only for ascending.
  if (key == kSortNumber) {
    std::sort(order.begin(), order.end());
    if (direction == kDescending) std::reverse(order.begin(), order.end());
  } else if (direction == kAscending) {
    std::reverse(order.begin(), order.end());
  }
  return order;
}

}  // namespace qelix::app
