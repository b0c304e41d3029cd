// The application's view of one search result: the record start pages,
// the found-page bit set, the found records in the chosen order, and the
// position of the page on screen. Moving between found pages and
// documents, and building the found order, are pure functions of it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qelix::app {

enum SortKey : int { kSortNumber = 0, kSortRank = 1, kSortDate = 2 };
enum SortDirection : int { kDescending = 0, kAscending = 1 };

struct ResultState {
  uint32_t pages = 0;                  // P: real pages of the open databases
  std::vector<uint32_t> start;         // first page of each record, then P
  std::vector<uint8_t> bits;           // page p found: bit 0x80 >> (p % 8) of byte p / 8
  uint32_t found_pages = 0;
  uint32_t found_documents = 0;        // F
  std::vector<uint32_t> order;         // the found records in the sort order
  int position = 0;                    // index into order of the document on screen
  uint32_t current_page = 0;
  int current_document = -1;           // record on screen; -1 none

  // Sizes `bits` for `pages` and empties the found set.
  void Reset(uint32_t total_pages, std::vector<uint32_t> record_starts);
  void ClearFound();
  bool HasFound() const { return found_pages != 0 && pages > 0 && !order.empty(); }
  bool PageFound(uint32_t page) const;
  uint32_t records() const { return start.empty() ? 0 : static_cast<uint32_t>(start.size() - 1); }
  // The record whose pages hold `page` (binary search in start).
  int RecordOfPage(uint32_t page) const;
  // Pages of record r that hold text (its first page holds its members).
  int TextPages(int record) const;

  // The first found page at or after s (tested from min(P, s) upward, at
  // most P tests), and the last at or before s.
  std::optional<uint32_t> NextFound(int64_t s) const;
  std::optional<uint32_t> PreviousFound(int64_t s) const;

  // The navigation commands: each sets current_page and position, or
  // leaves them when it does nothing; false when nothing moved.
  bool FirstFound();
  bool NextDocument();
  bool PreviousDocument();
  bool LastFound();
  bool NextPage();
  bool PreviousPage();

  // Makes current_page's record the current document and moves position
  // to its place in order (kept when the record is not in it).
  void FollowCurrentPage();
};

// The found order from the engine's pairs (record, value), best or newest
// first: key 0 sorts the records by number, keys 1 and 2 keep the engine's
// order; the ascending direction reverses the engine's order and keeps
// numbers ascending. At most `found_documents` pairs are used.
std::vector<uint32_t> BuildOrder(SortKey key, SortDirection direction,
                                 const std::vector<uint32_t>& records, uint32_t found_documents);

}  // namespace qelix::app
