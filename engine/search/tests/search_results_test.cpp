// Found records, found pages and their weights; ranked, dated and page
// orders; bit sets; the record filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/search/execution.h"
#include "engine/search/hits.h"
#include "engine/search/results.h"

namespace qelix::search {
namespace {

// `records` records of `pages` storage pages each, laid out one after
// another; every stored page is a real page of its record.
struct Layout {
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

HitVector Vec(std::vector<uint32_t> coordinates, std::vector<uint8_t> scores = {}) {
  HitVector v;
  v.length = static_cast<int32_t>(coordinates.size());
  v.coordinates = std::move(coordinates);
  v.scores = scores.empty() ? std::vector<uint8_t>(v.coordinates.size(), 0) : std::move(scores);
  return v;
}

constexpr uint32_t S = kDatabaseSeparator;

TEST(CollectFoundTest, PagesRecordsAndWeights) {
  const Layout layout(8, 4);
  const DatabaseLayout db = layout.view();
  // Record 7: three hits on its real page 2 (storage page 30), one on page 3.
  HitVector v = Vec({30 * 512 + 1, 30 * 512 + 5, 30 * 512 + 9, 31 * 512, S});
  FoundSet f = CollectFound(v, false, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{7}));
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{4}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{30, 31}));
  EXPECT_EQ(f.page_weights, (std::vector<uint32_t>{1, 1}));

  // Scores of further hits raise the page; the record sums page weights.
  v = Vec({4 * 512, 4 * 512 + 2, 4 * 512 + 3, 9 * 512, S}, {0, 230, 206, 0, 0});
  f = CollectFound(v, false, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(f.page_weights, (std::vector<uint32_t>{437, 1}));
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{1 + 231 + 437, 1}));

  // Beyond the last record: ignored.
  v = Vec({40 * 512, S});
  EXPECT_TRUE(CollectFound(v, false, {&db, 1}).records.empty());
}

TEST(CollectFoundTest, NumbersAcrossDatabasesAndBitSet) {
  const Layout a(2, 5), b(3, 1);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  HitVector v = Vec({9 * 512, S, 2 * 512, S});
  const FoundSet f = CollectFound(v, false, dbs);
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{9, 12}));
  EXPECT_EQ(f.bit_count, 13u);
  EXPECT_EQ(f.bits, (std::vector<uint8_t>{0x00, 0x48}));
  EXPECT_EQ(PageRanks(f), (std::vector<uint32_t>{9, 1, 12, 1}));
}

TEST(CollectFoundTest, TextOnlySkipsHeaderPages) {
  const Layout layout(3, 4);
  const DatabaseLayout db = layout.view();
  const uint32_t E = kEscapeWord;
  HitVector v = Vec({4 * 512 + 3, 6 * 512 + 1, 6 * 512 + 2, S}, {0, 5, 7, 0});
  const FoundSet f = CollectFound(v, true, {&db, 1});
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{6}));
  EXPECT_EQ(f.record_weights, (std::vector<uint32_t>{1 + 8}));
  EXPECT_EQ(v.coordinates, (std::vector<uint32_t>{6 * 512 + 1, 6 * 512 + 2, S}));
  // A record of a single real page contributes nothing.
  const Layout single(1, 3);
  DatabaseLayout one = single.view();
  const std::vector<uint32_t> first = {0}, offsets = {0};
  one.first_real_pages = first;
  one.real_page_offsets = offsets;
  HitVector w = Vec({1 * 512, E, S});
  EXPECT_TRUE(CollectFound(w, true, {&one, 1}).pages.empty());
}

// Databases that the random tests build record by record.
struct RecordTables {
  explicit RecordTables(int databases) : pointers(databases), first(databases), offsets(databases) {}
  // A record of `pages` storage pages at file offset `at`, its real pages
  // starting at `real_page_offsets` within it.
  void Add(int k, uint64_t at, uint32_t pages, const std::vector<uint32_t>& real_page_offsets) {
    pointers[k].push_back({at, pages * storage::kPageSize, 0});
    first[k].push_back(static_cast<uint32_t>(offsets[k].size()));
    offsets[k].insert(offsets[k].end(), real_page_offsets.begin(), real_page_offsets.end());
  }
  // Database k as added so far; stale after a further Add to it.
  DatabaseLayout view(int k) const {
    DatabaseLayout db;
    db.records = pointers[k];
    db.first_real_pages = first[k];
    db.real_page_offsets = offsets[k];
    db.in_file_order = RecordsInFileOrder(pointers[k]);
    return db;
  }
  std::vector<std::vector<storage::PagePointer>> pointers;
  std::vector<std::vector<uint32_t>> first, offsets;
};

// About a third of the hits get a random score, the rest none.
void ScoreAtRandom(HitVector& v, std::mt19937_64& rng) {
  for (uint8_t& score : v.scores) score = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : 0);
}

// Fails at the first list in which two found sets differ.
void ExpectSameFound(const FoundSet& x, const FoundSet& y, int round) {
  ASSERT_EQ(x.records, y.records) << "round " << round;
  ASSERT_EQ(x.pages, y.pages) << "round " << round;
  ASSERT_EQ(x.page_weights, y.page_weights) << "round " << round;
  ASSERT_EQ(x.record_weights, y.record_weights) << "round " << round;
}

// CollectFound worked out hit by hit: each hit goes to the first record,
// from the current one on, that ends beyond the start of the hit's storage
// page, and to that record's last real page starting at or before the
// hit's byte, from the current page on.
FoundSet CollectOneByOne(const HitVector& v, std::span<const DatabaseLayout> databases) {
  FoundSet f;
  uint64_t page_base = 0, record_base = 0, escapes = 0;
  size_t k = 0;
  uint32_t record = 0, page_in_record = 0;
  int64_t last_record = -1, last_page = -1;
  for (size_t i = 0; i < v.coordinates.size(); ++i) {
    const uint32_t value = v.coordinates[i];
    if (value == S) {
      if (k < databases.size()) {
        page_base += databases[k].real_page_count();
        record_base += databases[k].record_count();
      }
      ++k;
      escapes = record = page_in_record = 0;
      continue;
    }
    if (value == kEscapeWord) {
      ++escapes;
      continue;
    }
    if (k >= databases.size()) continue;
    const DatabaseLayout& db = databases[k];
    const uint64_t word = (escapes << 31) + value;
    const uint64_t page_start = storage::kPageSize + (word / 512) * storage::kPageSize;
    const uint64_t byte = storage::kPageSize + word * 4;
    const uint32_t before = record;
    while (record < db.record_count() && RecordEnd(db.records[record]) <= page_start) ++record;
    if (record >= db.record_count()) continue;
    if (record != before) page_in_record = 0;
    const uint32_t first = db.first_real_pages[record];
    const uint32_t last = record + 1 < db.record_count() ? db.first_real_pages[record + 1] : db.real_page_count();
    if (first >= last) continue;
    while (first + page_in_record + 1 < last &&
           db.records[record].offset + db.real_page_offsets[first + page_in_record + 1] <= byte)
      ++page_in_record;
    const int64_t page = static_cast<int64_t>(page_base + first + page_in_record);
    const uint8_t score = i < v.scores.size() ? v.scores[i] : 0;
    if (page != last_page) {
      f.pages.push_back(static_cast<uint32_t>(page));
      f.page_weights.push_back(1);
      last_page = page;
      if (static_cast<int64_t>(record_base + record) != last_record) {
        f.records.push_back(static_cast<uint32_t>(record_base + record));
        f.record_weights.push_back(0);
        last_record = static_cast<int64_t>(record_base + record);
      }
    } else {
      f.page_weights.back() += score;
    }
    f.record_weights.back() += f.page_weights.back();
  }
  return f;
}

// Real pages spanning several storage pages, records of several real
// pages, hits in the padding after a record's text and on both sides of
// an escape: every hit must count as if looked up on its own.
TEST(CollectFoundTest, RunsOfHitsOnOnePageAnswerAsOneByOne) {
  std::mt19937_64 rng(11);
  const uint64_t window_bytes = uint64_t{1} << 33;  // the bytes of 2^31 hit values
  for (int round = 0; round < 3000; ++round) {
    const int databases = 1 + static_cast<int>(rng() % 2);
    RecordTables tables(databases);
    std::vector<DatabaseLayout> dbs(databases);
    HitVector v = Vec({});
    for (int k = 0; k < databases; ++k) {
      // Now and then the records straddle the first escape.
      uint64_t at = rng() % 3 == 0 ? window_bytes - 4 * storage::kPageSize : storage::kPageSize;
      for (int r = static_cast<int>(rng() % 6); r > 0; --r) {
        const uint32_t pages = 1 + static_cast<uint32_t>(rng() % 6);
        std::vector<uint32_t> real_pages = {0};
        for (uint32_t text = pages * storage::kPageSize - static_cast<uint32_t>(rng() % 1500);;) {
          const uint32_t next = real_pages.back() + 1 + static_cast<uint32_t>(rng() % 5000);
          if (next >= text || rng() % 3 == 0) break;
          real_pages.push_back(next);
        }
        tables.Add(k, at, pages, real_pages);
        at += pages * storage::kPageSize;
      }
      dbs[k] = tables.view(k);
      // Both ways of finding records must answer alike.
      dbs[k].in_file_order = rng() % 2 == 0;
      // Hits from a little before the first record to a little after the
      // last, ascending across escapes.
      // Hit word w points at byte kPageSize + 4 w.
      const uint64_t start = ((dbs[k].records.empty() ? at : dbs[k].records[0].offset) - storage::kPageSize) / 4;
      const uint64_t from = start > 600 ? start - 600 : 0, to = (at - storage::kPageSize) / 4 + 600;
      std::vector<uint64_t> words;
      for (int n = static_cast<int>(rng() % 60); n > 0; --n) words.push_back(from + rng() % (to - from));
      std::sort(words.begin(), words.end());
      uint64_t window = 0;
      for (const uint64_t word : words) {
        for (; window < (word >> 31); ++window) AppendMarker(v, kEscapeWord);
        AppendMarker(v, static_cast<uint32_t>(word & 0x7FFFFFFF));
      }
      AppendMarker(v, S);
    }
    ScoreAtRandom(v, rng);

    HitVector copy = v;
    ASSERT_NO_FATAL_FAILURE(ExpectSameFound(CollectFound(copy, false, dbs), CollectOneByOne(v, dbs), round));
  }
}

TEST(OrdersTest, RankedDatedAndPages) {
  FoundSet f;
  f.records = {1, 2, 3};
  f.record_weights = {300, 260, 700};
  EXPECT_EQ(RankedRecords(f), (std::vector<uint32_t>{3, 700, 2, 260, 1, 300}));

  Layout a(2, 1), b(2, 1);
  a.dates = {5000, 100};
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  f.records = {0, 1, 2, 3};
  EXPECT_EQ(DatedRecords(f, dbs), (std::vector<uint32_t>{0, 5000, 1, 100}));

  FoundSet g;
  g.bit_count = 10;
  g.bits = {0x00, 0x00};
  SetBit(g.bits, 9);
  EXPECT_EQ(g.bits, (std::vector<uint8_t>{0x00, 0x40}));
}

TEST(PageMapTest, StoragePagesAndRecords) {
  const Layout a(2, 3), b(3, 2);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  EXPECT_EQ(StoragePageBits(Vec({512, 513, 5 * 512, S, 0, S}), dbs), (std::vector<uint8_t>{0x46, 0x00}));
  EXPECT_EQ(PageRecord(4, dbs), 1u);
  EXPECT_EQ(PageRecord(6, dbs), 0u);
  EXPECT_EQ(PageRecord(11, dbs), 2u);
  EXPECT_EQ(PageRecord(500, dbs), 2u);
  EXPECT_EQ(FirstRealPages(dbs), (std::vector<uint32_t>{0, 3, 6, 8, 10}));
}

TEST(RecordFilterTest, KeepsOneHitPerPageOfFoundRecords) {
  const Layout a(3, 2), b(2, 1);
  const DatabaseLayout dbs[] = {a.view(), b.view()};
  const HitVector v = Vec({1, 2, 2 * 512, 4 * 512 + 7, 5 * 512, S, 0, 512, S}, {9, 9, 9, 9, 9, 9, 9, 9, 9});
  const uint32_t found[] = {0, 2, 4};
  const HitVector r = FilterByRecords(v, dbs, found);
  EXPECT_EQ(r.coordinates, (std::vector<uint32_t>{1, 4 * 512 + 7, 5 * 512, S, 512, S}));
  EXPECT_EQ(r.scores, std::vector<uint8_t>(6, 0));
}

// Records in file order are found by halving instead of walking; every
// answer must stay what the walk gives, for any layout in order (gaps,
// empty records, records sharing an end) and any vector.
TEST(RecordFilterTest, RecordsInFileOrderAnswerAsTheWalk) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const int databases = 1 + static_cast<int>(rng() % 3);
    RecordTables tables(databases);
    std::vector<DatabaseLayout> ordered(databases);
    HitVector v = Vec({});
    uint32_t total_records = 0;
    for (int k = 0; k < databases; ++k) {
      uint64_t at = storage::kPageSize;
      const int records = static_cast<int>(rng() % 8);
      for (int r = 0; r < records; ++r) {
        at += (rng() % 3 == 0 ? 1 : 0) * storage::kPageSize;
        const uint32_t pages = static_cast<uint32_t>(rng() % 4);
        std::vector<uint32_t> real_pages;
        for (uint32_t p = 0; p < pages; ++p) real_pages.push_back(p * storage::kPageSize);
        tables.Add(k, at, pages, real_pages);
        at += pages * storage::kPageSize;
      }
      ordered[k] = tables.view(k);
      ordered[k].storage_pages = static_cast<uint32_t>(at / storage::kPageSize);
      ASSERT_TRUE(ordered[k].in_file_order);
      total_records += static_cast<uint32_t>(records);
      const uint32_t values = static_cast<uint32_t>(at / storage::kPageSize + 2) * 512;
      std::vector<uint32_t> part;
      for (int n = static_cast<int>(rng() % 20); n > 0; --n) part.push_back(static_cast<uint32_t>(rng() % values));
      // Mostly ascending, as searches answer; now and then as it comes.
      if (rng() % 4 != 0) std::sort(part.begin(), part.end());
      for (const uint32_t value : part) AppendMarker(v, value);
      AppendMarker(v, S);
    }
    ScoreAtRandom(v, rng);
    std::vector<DatabaseLayout> walked = ordered;
    for (DatabaseLayout& db : walked) db.in_file_order = false;
    std::vector<uint32_t> found;
    for (uint32_t r = 0; r < total_records; ++r)
      if (rng() % 2 == 0) found.push_back(r);

    ASSERT_EQ(FilterByRecords(v, ordered, found).coordinates, FilterByRecords(v, walked, found).coordinates)
        << "round " << round;
    for (const bool text_only : {false, true}) {
      HitVector a = v, b = v;
      const FoundSet x = CollectFound(a, text_only, ordered), y = CollectFound(b, text_only, walked);
      ASSERT_NO_FATAL_FAILURE(ExpectSameFound(x, y, round));
      ASSERT_EQ(x.bits, y.bits) << "round " << round;
      ASSERT_EQ(a.coordinates, b.coordinates) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace qelix::search
