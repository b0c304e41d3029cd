// Property: for random position lists of two words, the query "house word"
// with distance L finds exactly what a brute-force scan of the positions
// finds: every position of every maximal chain (gaps at most L) holding
// both words; in ordered mode, from the chain's first "house" on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/index/word_codes.h"
#include "engine/search/execution.h"
#include "engine/search/hits.h"
#include "engine/search/layout.h"
#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::search {
namespace {

// Norm groups of "house" and "word" in SampleForms().
constexpr uint32_t kHouse = 1, kWord = 7;

class ListGroups : public GroupSource {
 public:
  uint64_t GroupWords(uint32_t g) const override { return Read(g).coordinates.size(); }
  HitVector ReadGroup(uint32_t g) const override { return Read(g); }
  HitVector Read(uint32_t g) const {
    HitVector v;
    auto it = lists.find(g);
    if (it != lists.end()) v.coordinates = it->second;
    v.scores.assign(v.coordinates.size(), 0);
    v.length = static_cast<int32_t>(v.coordinates.size());
    return v;
  }
  std::map<uint32_t, std::vector<uint32_t>> lists;
};

// Positions in the stored list form: escapes before values past 2^31.
std::vector<uint32_t> Encode(const std::set<uint64_t>& positions) {
  std::vector<uint32_t> out;
  uint64_t epoch = 0;
  for (const uint64_t p : positions) {
    for (; epoch < (p >> 31); ++epoch) out.push_back(kEscapeWord);
    out.push_back(static_cast<uint32_t>(p & 0x7FFFFFFF));
  }
  return out;
}

std::vector<uint64_t> Decode(const std::vector<uint32_t>& list) {
  std::vector<uint64_t> out;
  uint64_t epoch = 0;
  for (const uint32_t w : list) {
    if (w == kDatabaseSeparator) break;
    if (w == kEscapeWord) {
      ++epoch;
    } else {
      out.push_back((epoch << 31) + w);
    }
  }
  return out;
}

std::vector<uint64_t> BruteForce(const std::set<uint64_t>& x, const std::set<uint64_t>& y, uint64_t limit,
                                 bool ordered) {
  std::set<uint64_t> all(x.begin(), x.end());
  all.insert(y.begin(), y.end());
  const std::vector<uint64_t> merged(all.begin(), all.end());
  std::vector<uint64_t> out;
  for (size_t begin = 0; begin < merged.size();) {
    size_t end = begin + 1;
    while (end < merged.size() && merged[end] - merged[end - 1] <= limit) ++end;
    size_t from = begin;
    if (ordered) {
      while (from < end && !x.count(merged[from])) ++from;
    }
    bool has_x = false, has_y = false;
    for (size_t i = from; i < end; ++i) {
      has_x |= x.count(merged[i]) > 0;
      has_y |= y.count(merged[i]) > 0;
    }
    if (has_x && has_y) out.insert(out.end(), merged.begin() + from, merged.begin() + end);
    begin = end;
  }
  return out;
}

std::set<uint64_t> RandomPositions(std::mt19937_64& rng) {
  std::set<uint64_t> s;
  const int n = std::uniform_int_distribution<int>(0, 25)(rng);
  const uint64_t bases[] = {0, (uint64_t{1} << 31) - 60, (uint64_t{1} << 32) - 20};
  for (int i = 0; i < n; ++i) {
    const uint64_t base = bases[std::uniform_int_distribution<int>(0, 2)(rng)];
    s.insert(base + std::uniform_int_distribution<uint64_t>(0, 400)(rng));
  }
  return s;
}

TEST(SearchPropertyTest, TwoWordQueriesMatchABruteForceScan) {
  const vocab::Vocabulary vocabulary(vocab::testing::Entries(vocab::testing::SampleForms()));
  std::mt19937_64 rng(20261213);
  for (int round = 0; round < 2000; ++round) {
    const std::set<uint64_t> house = RandomPositions(rng), word = RandomPositions(rng);
    ListGroups groups;
    groups.lists[kHouse] = Encode(house);
    groups.lists[kWord] = Encode(word);
    const uint32_t limit = std::uniform_int_distribution<uint32_t>(0, 30)(rng);
    const bool ordered = rng() % 2;
    const uint32_t flags = (limit == 0 ? 0 : limit << 8) | (ordered ? engine::find::kOrdered : 0);
    SearchDatabase db;
    db.words = {&groups, &vocabulary, 10, 65535};
    const HitVector r = SearchDatabases(SearchKind::kText, "houses WORD", flags, {&db, 1}, nullptr);
    ASSERT_EQ(Decode(r.coordinates), BruteForce(house, word, limit == 0 ? 255 : limit, ordered))
        << "round " << round << " limit " << limit << " ordered " << ordered;
    ASSERT_NE(r.coordinates.size() >= 2 ? r.coordinates[r.coordinates.size() - 2] : 0, kEscapeWord);
  }
}

// Lists without escape words are joined by skipping ahead; the result,
// scores included, must equal the element-by-element walk over full
// coordinates, for lists of very different lengths too.
TEST(SearchPropertyTest, SkippingJoinAndUnionMatchTheWalk) {
  std::mt19937_64 rng(77);
  auto random_list = [&](int n, uint32_t span, bool with_scores) {
    std::set<uint32_t> values;
    for (int i = 0; i < n; ++i) values.insert(std::uniform_int_distribution<uint32_t>(0, span)(rng));
    HitVector v;
    v.coordinates.assign(values.begin(), values.end());
    for (size_t i = 0; i < v.coordinates.size(); ++i) v.scores.push_back(with_scores ? rng() % 256 : 0);
    v.length = static_cast<int32_t>(v.coordinates.size());
    return v;
  };
  for (int round = 0; round < 3000; ++round) {
    const int sizes[] = {0, 1, 3, 20, 400};
    const uint32_t span = std::uniform_int_distribution<uint32_t>(10, 5000)(rng);
    HitVector x = random_list(sizes[rng() % 5], span, rng() % 2);
    const HitVector y = random_list(sizes[rng() % 5], span, rng() % 2);
    const int32_t limit = std::uniform_int_distribution<int32_t>(0, 40)(rng);
    x.distance = rng() % 2 ? -limit : limit;
    HitSpan xs = SpanOf(x), ys = SpanOf(y);
    ASSERT_FALSE(xs.may_escape || ys.may_escape);
    const HitVector skipping = AndLists(xs, ys).Take(), united = OrLists(xs, ys).Take();
    xs.may_escape = ys.may_escape = true;
    const HitVector walking = AndLists(xs, ys).Take(), walked_union = OrLists(xs, ys).Take();
    ASSERT_EQ(skipping.coordinates, walking.coordinates) << "round " << round;
    ASSERT_EQ(skipping.scores, walking.scores) << "round " << round;
    ASSERT_EQ(skipping.distance, walking.distance);
    ASSERT_EQ(skipping.length, walking.length);
    ASSERT_EQ(united.coordinates, walked_union.coordinates) << "round " << round;
    ASSERT_EQ(united.scores, walked_union.scores) << "round " << round;
  }
}

// A one-word search within found records reads the word's list only where
// those records lie; it must answer exactly what filtering the whole
// search answers: one hit per page of a found record, the walk ending at
// the first hit in a record after the last found one, separators kept
// until then.
TEST(SearchPropertyTest, OneTermWithinFoundRecordsMatchesTheFilteredSearch) {
  const vocab::Vocabulary vocabulary(vocab::testing::Entries(vocab::testing::SampleForms()));
  std::mt19937_64 rng(31);
  for (int round = 0; round < 1500; ++round) {
    const int databases = 1 + static_cast<int>(rng() % 3);
    std::vector<ListGroups> groups(databases);
    std::vector<std::vector<storage::PagePointer>> pointers(databases);
    std::vector<SearchDatabase> dbs(databases);
    std::vector<DatabaseLayout> layouts(databases);
    uint32_t total_records = 0;
    for (int k = 0; k < databases; ++k) {
      // Records of 0-3 pages with gaps between them; now and then one
      // moved behind the others, out of file order.
      uint64_t at = storage::kPageSize;
      const int records = static_cast<int>(rng() % 6);
      for (int r = 0; r < records; ++r) {
        at += (rng() % 3 == 0 ? 1 : 0) * storage::kPageSize;
        const uint32_t size = static_cast<uint32_t>(rng() % 4) * storage::kPageSize;
        pointers[k].push_back({at, size, 0});
        at += size;
      }
      if (records > 1 && rng() % 8 == 0) pointers[k][0].offset = at + storage::kPageSize;
      const uint32_t pages = static_cast<uint32_t>(at / storage::kPageSize) + 2;
      // "houses" has one norm, "стали" two (groups 2 and 3).
      for (const uint32_t g : {kHouse, 2u, 3u}) {
        std::set<uint32_t> positions;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) positions.insert(static_cast<uint32_t>(rng() % (pages * 512)));
        groups[k].lists[g].assign(positions.begin(), positions.end());
      }
      // Words the vocabulary lacks, joined from their chunks: chunk runs
      // (often across page and so record edges) and stray chunks.
      std::map<uint32_t, std::set<uint32_t>> chunk_positions;
      for (const std::string word : {"zebrass", "qwertyuiop"}) {
        uint32_t codes[index::kMaxChunks];
        const uint32_t m = index::ChunkCodes(word, codes);
        for (int run = static_cast<int>(rng() % 12); run > 0; --run) {
          const uint64_t page = rng() % pages;
          const uint64_t start = page * 512 + (rng() % 2 == 0 ? 512 - rng() % (2 * m) : rng() % 512);
          const uint32_t length = m + static_cast<uint32_t>(rng() % (2 * m));
          for (uint32_t i = 0; i < length && start + i < uint64_t{pages} * 512; ++i)
            chunk_positions[codes[(i + rng() % 4 / 3) % m]].insert(static_cast<uint32_t>(start + i));
        }
        for (uint32_t i = 0; i < m; ++i) {
          for (int n = static_cast<int>(rng() % 8); n > 0; --n)
            chunk_positions[codes[i]].insert(static_cast<uint32_t>(rng() % (pages * 512)));
        }
      }
      for (const auto& [code, positions] : chunk_positions)
        groups[k].lists[code].assign(positions.begin(), positions.end());
      dbs[k].words = {&groups[k], &vocabulary, pages, 65535};
      dbs[k].skipped = rng() % 10 == 0;
      layouts[k].records = pointers[k];
      layouts[k].in_file_order = RecordsInFileOrder(pointers[k]);
      total_records += records;
    }
    std::vector<uint32_t> found;
    for (uint32_t r = 0; r < total_records + 2; ++r)
      if (rng() % 3 == 0) found.push_back(r);
    const std::string queries[] = {"houses", " houses ", vocab::testing::Cp("стали"), "houses word", "(houses)",
                                   "##d3 houses", "zebrass", "qwertyuiop"};
    for (const std::string& query : queries) {
      const HitVector fast = SearchWithinRecords(query, 0, dbs, nullptr, layouts, found);
      const HitVector whole = FilterByRecords(SearchDatabases(SearchKind::kText, query, 0, dbs, nullptr), layouts, found);
      ASSERT_EQ(fast.coordinates, whole.coordinates) << "round " << round << " query " << query;
      ASSERT_EQ(fast.scores, whole.scores) << "round " << round;
      ASSERT_EQ(fast.length, whole.length) << "round " << round;
      ASSERT_EQ(fast.distance, whole.distance) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace qelix::search
