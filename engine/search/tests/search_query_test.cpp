// The query grammar and the evaluation of tokens against one database.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/index/word_codes.h"
#include "engine/search/execution.h"
#include "engine/search/hits.h"
#include "engine/search/query_parser.h"
#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::search {
namespace {

HitVector Vec(std::vector<uint32_t> coordinates) {
  HitVector v;
  v.length = static_cast<int32_t>(coordinates.size());
  v.coordinates = std::move(coordinates);
  v.scores.assign(v.coordinates.size(), 0);
  return v;
}

TEST(FieldConditionsTest, BracesBecomeConditionPairs) {
  struct Case {
    const char* query;
    const char* conditions;
    const char* rest;
  } cases[] = {
      {"{Author=Smith Jones}", "Author=Smith Author=Jones ", ""},
      {"report {Title=annual} money", "Title=annual ", "report  money"},
      {"{Title=(a b)} x", "(Title=a Title=b )", " x"},
      {"a {=x} b {y} c {T=open", "T=open ", "a  b  c "},
  };
  for (const Case& c : cases) {
    const SplitQuery s = ExtractFieldConditions(c.query);
    EXPECT_EQ(s.conditions, c.conditions) << c.query;
    EXPECT_EQ(s.rest, c.rest) << c.query;
  }
  EXPECT_FALSE(HasLetterOrDigit(" ( ) _ "));
  EXPECT_TRUE(HasLetterOrDigit(" 7 "));
  EXPECT_TRUE(HasLetterOrDigit(vocab::testing::Cp("ё")));
}

TEST(RunQueryTest, GroupsAndTerms) {
  const std::map<std::string, HitVector> words = {
      {"a", Vec({10})}, {"b", Vec({50})}, {"c", Vec({52})}, {"x", Vec({12})}, {"y", Vec({14})}, {"z", Vec({90})}};
  auto evaluate = [&](std::string_view token, int32_t* distance) -> std::optional<HitVector> {
    if (token.starts_with("d")) {
      *distance = std::stoi(std::string(token.substr(1)));
      return std::nullopt;
    }
    auto it = words.find(std::string(token));
    if (it == words.end()) {
      HitVector invalid;
      invalid.length = -1;
      return invalid;
    }
    return it->second;
  };
  struct Case {
    const char* query;
    int32_t distance;
    std::vector<uint32_t> coordinates;
  } cases[] = {
      {"a b", 3, {}},
      {"a b", 255, {10, 50}},
      {"(a b) c", 3, {50, 52}},
      {"x(y z)", 3, {12, 14, 90}},
      {"x (y z)", 3, {12, 14}},
      {"d40 a b", 3, {10, 50}},
      {"a unknown x", 3, {10, 12}},
      {"", 3, {}},
      {"a )", 3, {}},
  };
  for (const Case& c : cases) {
    const HitVector r = RunQuery(c.query, c.distance, evaluate).Take();
    EXPECT_EQ(r.coordinates, c.coordinates) << c.query;
  }
}

// Index groups held in memory; a group above `limit` words reads invalid.
class FakeGroups : public GroupSource {
 public:
  uint64_t GroupWords(uint32_t g) const override {
    auto it = groups.find(g);
    return it == groups.end() ? 0 : it->second.size();
  }
  HitVector ReadGroup(uint32_t g) const override {
    if (GroupWords(g) > limit) {
      HitVector v;
      v.length = -1;
      return v;
    }
    auto it = groups.find(g);
    return Vec(it == groups.end() ? std::vector<uint32_t>{} : it->second);
  }
  std::map<uint32_t, std::vector<uint32_t>> groups;
  uint64_t limit = UINT64_MAX;
};

class TextSearchTest : public ::testing::Test {
 protected:
  TextSearchTest() : vocabulary(vocab::testing::Entries(vocab::testing::SampleForms())) {}

  // The norm group of a form of SampleForms().
  static uint32_t Norm(uint32_t norm_plus_one) { return norm_plus_one - 1; }

  std::vector<uint32_t> Search(const std::string& query, uint32_t flags = 0, uint32_t pages = 10) {
    SearchDatabase db;
    db.words = {&groups, &vocabulary, pages, 65535};
    db.fields = &fields;
    const HitVector r = SearchDatabases(SearchKind::kText, vocab::testing::Cp(query.c_str()), flags, {&db, 1},
                                        [this](uint32_t n) { return n == 1 ? &slot : nullptr; });
    EXPECT_EQ(r.coordinates.back(), kDatabaseSeparator);
    return {r.coordinates.begin(), r.coordinates.end() - 1};
  }

  vocab::Vocabulary vocabulary;
  FakeGroups groups;
  vocab::VocTable fields;
  HitVector slot = Vec({7, 8, kDatabaseSeparator});
};

TEST_F(TextSearchTest, EveryFormOfAWordFindsEveryNormList) {
  groups.groups[Norm(3)] = {100};  // сталь
  groups.groups[Norm(4)] = {200};  // стать
  EXPECT_EQ(Search("стали"), (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(Search("СТАЛЬЮ"), (std::vector<uint32_t>{100}));
  groups.groups[Norm(1)] = {5, 300};
  EXPECT_EQ(Search("went"), (std::vector<uint32_t>{5, 300}));
}

TEST_F(TextSearchTest, UnknownWordsNeedTheirChunksInOrder) {
  uint32_t codes[index::kMaxChunks];
  ASSERT_EQ(index::ChunkCodes("zebrass", codes), 3u);
  groups.groups[codes[0]] = {10, 40, 61};
  groups.groups[codes[1]] = {11, 45, 62};
  groups.groups[codes[2]] = {12, 47, 60};
  EXPECT_EQ(Search("Zebrass"), (std::vector<uint32_t>{10, 11, 12}));
}

TEST_F(TextSearchTest, SpecialTokens) {
  groups.groups[Norm(2)] = {20};  // house
  groups.groups[Norm(8)] = {24};  // word
  uint32_t codes[index::kMaxChunks];
  index::ChunkCodes("HLNK00000000", codes);
  groups.groups[codes[0]] = {33};
  struct Case {
    const char* query;
    uint32_t flags;
    std::vector<uint32_t> found;
  } cases[] = {
      {"house word", 3 << 8, {}},
      {"##d5 house word", 3 << 8, {20, 24}},
      {"house a_b word", 0, {20, 24}},
      {"house #x", 0, {}},
      {"#b", 0, {7, 8}},
      {"#c", 0, {}},
      {"##p", 0, {33}},
      {"house ##p", 0, {20, 33}},
      {"a=b", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.query, c.flags), c.found) << c.query;
}

TEST_F(TextSearchTest, StopWordsAndFrequentWordsAreLeftOut) {
  groups.groups[Norm(2)] = {20};  // house
  groups.groups[Norm(6)] = {21};  // the (a stop word)
  EXPECT_EQ(Search("the house", 5 << 8, 99999), (std::vector<uint32_t>{20, 21}));
  EXPECT_EQ(Search("the house", 5 << 8, 100000), (std::vector<uint32_t>{20}));
  groups.limit = 0;
  EXPECT_EQ(Search("the house", 5 << 8), (std::vector<uint32_t>{}));
  // Every term left out: the part is empty.
  groups.groups.clear();
  groups.groups[Norm(2)] = {1, 2};
  groups.limit = 1;
  EXPECT_EQ(Search("house"), (std::vector<uint32_t>{}));
}

TEST(FieldSearchTest, ValuesFollowTheirFieldMarker) {
  vocab::Vocabulary vocabulary(vocab::testing::Entries(vocab::testing::SampleForms()));
  FakeGroups groups;
  groups.groups[index::kFieldMarkerBase - 2] = {0, 512, 1030};  // Title markers
  groups.groups[1] = {1, 515, 1031};                             // house
  vocab::VocTable fields;
  fields.Assign({vocab::MakeEntry("Author", 1), vocab::MakeEntry("Title", 2)});
  SearchDatabase db;
  db.words = {&groups, &vocabulary, 10, 65535};
  db.fields = &fields;
  const HitVector r = SearchDatabases(SearchKind::kFields, "title=houses Missing=house ", 0, {&db, 1}, nullptr);
  EXPECT_EQ(r.coordinates, (std::vector<uint32_t>{0, 1, 1030, 1031, kDatabaseSeparator}));
  SearchDatabase without_fields = db;
  without_fields.fields = nullptr;
  EXPECT_EQ(SearchDatabases(SearchKind::kFields, "Title=house ", 0, {&without_fields, 1}, nullptr).coordinates,
            (std::vector<uint32_t>{kDatabaseSeparator}));
}

}  // namespace
}  // namespace qelix::search
