// Moving between found pages and documents, and the found order.
#include <gtest/gtest.h>

#include "app/qelix/result_state.h"

namespace qelix::app {
namespace {

// Records of 4, 3 and 5 pages (12 in all); found pages 1, 2 (record 0),
// 5 (record 1), 8 and 10 (record 2); the found order 2, 0, 1.
ResultState Sample() {
  // Reset takes the page count and each record's first page, so record 2 runs from page 7 to 11.
  ResultState r;
  r.Reset(12, {0, 4, 7});
  // The found bitmap puts page p at bit 0x80 >> (p % 8) of byte p / 8, so page 10 sets 0x20 in
  // byte 1.
  for (uint32_t p : {1u, 2u, 5u, 8u, 10u}) r.bits[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
  r.found_pages = 5;
  r.found_documents = 3;
  r.order = {2, 0, 1};
  return r;
}

TEST(ResultStateTest, PagesAndDocumentsFollowTheFoundOrder) {
  ResultState r = Sample();
  // FirstFound starts in record order[0], record 2, at its first found page, 8.
  ASSERT_TRUE(r.FirstFound());
  r.FollowCurrentPage();
  EXPECT_EQ(r.current_page, 8u);
  std::vector<uint32_t> forward = {r.current_page};
  while (r.NextPage()) {
    r.FollowCurrentPage();
    forward.push_back(r.current_page);
  }
  EXPECT_EQ(forward, (std::vector<uint32_t>{8, 10, 1, 2, 5}));
  // The walk ends on page 5 in record 1, which is order[2], so position is the index into the
  // found order.
  EXPECT_EQ(r.position, 2);
  std::vector<uint32_t> backward = {r.current_page};
  while (r.PreviousPage()) {
    r.FollowCurrentPage();
    backward.push_back(r.current_page);
  }
  EXPECT_EQ(backward, (std::vector<uint32_t>{5, 2, 1, 10, 8}));
}

TEST(ResultStateTest, DocumentCommandsStopAtTheEnds) {
  ResultState r = Sample();
  r.FirstFound();
  r.FollowCurrentPage();
  EXPECT_FALSE(r.PreviousDocument());
  // LastFound takes the last found page of the last record in the order, record 1, which is page
  // 5. From there NextDocument has nowhere to go.
  ASSERT_TRUE(r.LastFound());
  r.FollowCurrentPage();
  EXPECT_EQ(r.current_page, 5u);
  EXPECT_FALSE(r.NextDocument());
  ASSERT_TRUE(r.PreviousDocument());  // the last found page of record 0
  EXPECT_EQ(r.current_page, 2u);
  EXPECT_EQ(r.position, 1);
}

TEST(ResultStateTest, FindingAndRecordLookup) {
  const ResultState r = Sample();
  // NextFound and PreviousFound go by page number, not by the found order. From 3 the next found
  // page is 5, and from 7 the previous one is 5. Nothing lies after 11 or before 0.
  EXPECT_EQ(r.NextFound(3), 5u);
  EXPECT_EQ(r.PreviousFound(7), 5u);
  EXPECT_FALSE(r.NextFound(11).has_value());
  EXPECT_FALSE(r.PreviousFound(0).has_value());
  EXPECT_EQ(r.RecordOfPage(0), 0);
  EXPECT_EQ(r.RecordOfPage(6), 1);
  EXPECT_EQ(r.RecordOfPage(11), 2);
  // Record 2 spans five pages, 7 to 11, yet TextPages counts four.
  EXPECT_EQ(r.TextPages(2), 4);
  ResultState none;
  // A default ResultState has nothing found, so both the first-found and next-page moves fail.
  EXPECT_FALSE(none.FirstFound());
  EXPECT_FALSE(none.NextPage());
}

TEST(BuildOrderTest, KeysAndDirections) {
  const std::vector<uint32_t> engine = {7, 3, 9, 1};  // best or newest first
  // The engine list comes back unchanged for rank, descending. Date ascending is its reverse.
  // Number order ignores the engine list and sorts the record numbers. The last argument caps the
  // length, as the two-entry case shows.
  EXPECT_EQ(BuildOrder(kSortRank, kDescending, engine, 4), engine);
  EXPECT_EQ(BuildOrder(kSortDate, kAscending, engine, 4), (std::vector<uint32_t>{1, 9, 3, 7}));
  EXPECT_EQ(BuildOrder(kSortNumber, kAscending, engine, 4), (std::vector<uint32_t>{1, 3, 7, 9}));
  EXPECT_EQ(BuildOrder(kSortNumber, kDescending, engine, 4), (std::vector<uint32_t>{9, 7, 3, 1}));
  EXPECT_EQ(BuildOrder(kSortRank, kDescending, engine, 2), (std::vector<uint32_t>{7, 3}));
}

}  // namespace
}  // namespace qelix::app
