// Found records, found pages and their weights; ranked, dated and page
// orders; bit sets; the record filter.
#include <gtest/gtest.h>

#include <vector>

#include "engine/index/search_execution.h"
#include "engine/index/search_hits.h"
#include "engine/index/search_results.h"

namespace qelix::search {
namespace {

// `records` records of `pages` storage pages each, laid out one after
// another; every stored page is a real page of its record.
struct Layout {
  // Record r starts one page into the file, after a leading page, at r*pages pages. Its first real
  // page is r*pages, and each page is a real page at offset k*kPageSize within the record.
  Layout(uint32_t records, uint32_t pages) {
    for (uint32_t r = 0; r < records; ++r) {
      pointers.push_back({storage::kPageSize + uint64_t{r} * pages * storage::kPageSize, pages * storage::kPageSize, 0});
      first.push_back(r * pages);
      for (uint32_t k = 0; k < pages; ++k) offsets.push_back(k * storage::kPageSize);
    }
  }
  DatabaseLayout view() const {
    DatabaseLayout db;
    db.records = pointers;
    db.first_real_pages = first;
    db.real_page_offsets = offsets;
    db.storage_pages = static_cast<uint32_t>(offsets.size());
    db.dates = dates;
    return db;
  }
  std::vector<storage::PagePointer> pointers;
  std::vector<uint32_t> first, offsets, dates;
};

// Scores default to all zeros, one per coordinate.
HitVector Vec(std::vector<uint32_t> coordinates, std::vector<uint8_t> scores = {}) {
  HitVector v;
  v.length = static_cast<int32_t>(coordinates.size());
  v.coordinates = std::move(coordinates);
  v.scores = scores.empty() ? std::vector<uint8_t>(v.coordinates.size(), 0) : std::move(scores);
  return v;
}

// Ends the hits of one database; the next database's hits follow.
constexpr uint32_t S = kDatabaseSeparator;

TEST(CollectFoundTest, PagesRecordsAndWeights) {
  const Layout layout(8, 4);
  const DatabaseLayout db = layout.view();
  // Record 7: three hits on its real page 2 (storage page 30), one on page 3.
  HitVector v = Vec({30 * 512 + 1, 30 * 512 + 5, 30 * 512 + 9, 31 * 512, S});
  FoundSet f = CollectFound(v, false, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{7}));
  // With zero scores, each hit weighs 1: four hits give a record weight of 4, and the two pages
  // weigh 1 each.
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{4}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{30, 31}));
  EXPECT_EQ(f.page_weights, (std::vector<uint32_t>{1, 1}));

  // Scores of further hits raise the page; the record sums page weights.
  v = Vec({4 * 512, 4 * 512 + 2, 4 * 512 + 3, 9 * 512, S}, {0, 230, 206, 0, 0});
  f = CollectFound(v, false, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 2}));
  // Page 4's three hits give 1 + 230 + 206 = 437.
  EXPECT_EQ(f.page_weights, (std::vector<uint32_t>{437, 1}));
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{1 + 231 + 437, 1}));

  // Beyond the last record: ignored.
  v = Vec({40 * 512, S});
  EXPECT_TRUE(CollectFound(v, false, {&db, 1}).records.empty());
}

TEST(CollectFoundTest, NumbersAcrossDatabasesAndBitSet) {
  const Layout a(2, 5), b(3, 1);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  // Page 9 is record 1 of a. b's page 2 is global page 10 + 2 = 12 and global record 2 + 2 = 4.
  HitVector v = Vec({9 * 512, S, 2 * 512, S});
  const FoundSet f = CollectFound(v, false, dbs);
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{9, 12}));
  EXPECT_EQ(f.bit_count, 13u);
  // Bits run from the most significant bit of each byte: bit 9 is 0x40 and bit 12 is 0x08 in byte
  // 1.
  EXPECT_EQ(f.bits, (std::vector<uint8_t>{0x00, 0x48}));
  // Page and weight pairs.
  EXPECT_EQ(PageRanks(f), (std::vector<uint32_t>{9, 1, 12, 1}));
}

TEST(CollectFoundTest, TextOnlySkipsHeaderPages) {
  const Layout layout(3, 4);
  const DatabaseLayout db = layout.view();
  const uint32_t E = kEscapeWord;
  HitVector v = Vec({4 * 512 + 3, 6 * 512 + 1, 6 * 512 + 2, S}, {0, 5, 7, 0});
  // Page 4 is record 1's header page, so its hit is dropped from the results and also removed from
  // v itself.
  const FoundSet f = CollectFound(v, true, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{6}));
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{1 + 8}));
  EXPECT_EQ(v.coordinates, (std::vector<uint32_t>{6 * 512 + 1, 6 * 512 + 2, S}));
  // A record of a single real page contributes nothing.
  const Layout single(1, 3);
  DatabaseLayout one = single.view();
  // Only one real page, the header page, so none of the record's hits count in text-only mode.
  const std::vector<uint32_t> first = {0}, offsets = {0};
  one.first_real_pages = first;
  one.real_page_offsets = offsets;
  HitVector w = Vec({1 * 512, E, S});
  EXPECT_TRUE(CollectFound(w, true, {&one, 1}).pages.empty());
}

TEST(OrdersTest, RankedDatedAndPages) {
  FoundSet f;
  f.records = {1, 2, 3};
  f.record_weights = {300, 260, 700};
  // Record and weight pairs in falling weight order.
  EXPECT_EQ(RankedRecords(f), (std::vector<uint32_t>{3, 700, 2, 260, 1, 300}));

  Layout a(2, 1), b(2, 1);
  a.dates = {5000, 100};
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  f.records = {0, 1, 2, 3};
  // Record and date pairs; records 2 and 3 come from b, which has no dates, and do not appear.
  EXPECT_EQ(DatedRecords(f, dbs), (std::vector<uint32_t>{0, 5000, 1, 100}));

  FoundSet g;
  g.bit_count = 10;
  g.bits = {0x00, 0x00};
  SetBit(g.bits, 9);
  // Setting bit 9 gives 0x40 in byte 1, the same most-significant-first order.
  EXPECT_EQ(g.bits, (std::vector<uint8_t>{0x00, 0x40}));
}

TEST(PageMapTest, StoragePagesAndRecords) {
  const Layout a(2, 3), b(3, 2);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  // Global pages 1, 5 and 6 (b's page 0 follows a's 6 pages) give 0x46 in byte 0.
  EXPECT_EQ(StoragePageBits(Vec({512, 513, 5 * 512, S, 0, S}), dbs), (std::vector<uint8_t>{0x46, 0x00}));
  EXPECT_EQ(PageRecord(4, dbs), 1u);
  // Records are numbered within their own database: global page 6 is b's record 0.
  EXPECT_EQ(PageRecord(6, dbs), 0u);
  EXPECT_EQ(PageRecord(11, dbs), 2u);
  // A page past the end maps to the last record.
  EXPECT_EQ(PageRecord(500, dbs), 2u);
  // The first real page of each record, numbered across both databases.
  EXPECT_EQ(FirstRealPages(dbs), (std::vector<uint32_t>{0, 3, 6, 8, 10}));
}

TEST(RecordFilterTest, KeepsOneHitPerPageOfFoundRecords) {
  const Layout a(3, 2), b(2, 1);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  const HitVector v = Vec({1, 2, 2 * 512, 4 * 512 + 7, 5 * 512, S, 0, 512, S}, {9, 9, 9, 9, 9, 9, 9, 9, 9});
  const uint32_t found[] = {0, 2, 4};
  const HitVector r = FilterByRecords(v, dbs, found);
  // a has 3 records of 2 pages and b has 2 of 1 page. Page 0 keeps only its first hit; page 2 is
  // record 1, which was not found; b's page 0 is global record 3, also not found.
  EXPECT_EQ(r.coordinates, (std::vector<uint32_t>{1, 4 * 512 + 7, 5 * 512, S, 512, S}));
  // Scores of the filtered hits are all reset to zero.
  EXPECT_EQ(r.scores, std::vector<uint8_t>(6, 0));
}

}  // namespace
}  // namespace qelix::search
