// The query parser (query string to tree) and the matcher (tree against
// one database).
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

// The tree written out: terms separated by blanks, a group in
// parentheses with "|" between its tokens, "@D:" before a term whose
// distance "##d" set; a slot as "#n", a condition as field=value.
std::string Written(const Query& q) {
  auto token = [](const QueryToken& t) -> std::string {
    switch (t.kind) {
      case QueryToken::Kind::kWord: return t.text;
      case QueryToken::Kind::kSlot: return "#" + std::to_string(t.slot);
      case QueryToken::Kind::kPictures: return "##p";
      case QueryToken::Kind::kNothing: return "#";
      case QueryToken::Kind::kCondition: return t.field + "=" + t.text;
    }
    return "?";
  };
  std::string out;
  for (const QueryTerm& term : q.terms) {
    if (!out.empty()) out += ' ';
    if (term.distance) out += "@" + std::to_string(*term.distance) + ":";
    if (!term.group) {
      out += token(term.tokens.at(0));
      continue;
    }
    out += '(';
    for (size_t i = 0; i < term.tokens.size(); ++i) out += (i ? "|" : "") + token(term.tokens[i]);
    out += ')';
  }
  return out;
}

TEST(QueryParserTest, QueriesBecomeTrees) {
  struct Case {
    const char* query;
    const char* tree;
  } cases[] = {
      {"", ""},
      {" a  b ", "a b"},
      {"(a b) c", "(a|b) c"},
      // A token still being read when "(" comes is inside the group.
      {"x(y z)", "(x|y|z)"},
      {"x (y z)", "x (y|z)"},
      {"a, b; c-d", "a b c d"},
      // "##d" sets the distance of every term after it, groups included.
      {"##d5 a b", "@5:a @5:b"},
      {"a ##d7 (b c) ##d2 d", "a @7:(b|c) @2:d"},
      {"a (b ##d7 c) d", "a @7:(b|c) @7:d"},
      {"##d a ##dx b", "a b"},
      // "(" drops an unclosed group; one never closed adds nothing.
      {"(a (b c)", "(b|c)"},
      {"a (b c", "a"},
      // ")" without "(" repeats the last group, or adds an empty one.
      {"a )", "a ()"},
      {"(a) b )", "(a) b (a)"},
      {"()", "()"},
      // Special characters: dropped unless exactly one "=" or some "#".
      {"a_b c", "c"},
      {"a=b a==b = _", "a=b ="},
      {"#b #c #zz", "#1 #2 #25"},
      {"# #A #_ ##x", "# # # #"},
      {"##p ##pictures", "##p ##p"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(ParseQuery(c.query, QuerySyntax::kText)), c.tree) << c.query;

  // Slots from 'a' up, Cyrillic letters too.
  EXPECT_EQ(Written(ParseQuery("#\xE0", QuerySyntax::kText)), "#" + std::to_string(0xE0 - 'a'));
  // Tokens keep their first 250 characters.
  const std::string longer(300, 'w');
  EXPECT_EQ(Written(ParseQuery(longer + " x", QuerySyntax::kText)), std::string(250, 'w') + " x");
}

TEST(QueryParserTest, ConditionsSplitAtTheirFirstEquals) {
  struct Case {
    const char* conditions;
    const char* tree;
  } cases[] = {
      {"Title=report Author=Smith ", "Title=report Author=Smith"},
      {"(Title=a Title=b )", "(Title=a|Title=b)"},
      {"F=a=b", "F=a=b"},
      // No field, no value, or a "#" token: nothing; "##d" changes no distance.
      {"=x x= plain ##d5 ##p T=y", "T=y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(ParseQuery(c.conditions, QuerySyntax::kConditions)), c.tree) << c.conditions;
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

// The join rules of the matcher on the terms of the tree: a token joins
// under its own distance, a group under the accumulator's, and the first
// term with a list becomes the accumulator with its distance.
TEST_F(TextSearchTest, TermsJoinAsTheTreeSays) {
  groups.groups[Norm(1)] = {10};  // went
  groups.groups[Norm(2)] = {50};  // house
  groups.groups[Norm(8)] = {52};  // word
  groups.groups[Norm(3)] = {12};  // сталь
  groups.groups[Norm(7)] = {14};  // ёж
  groups.groups[Norm(4)] = {90};  // стать
  const uint32_t near3 = 3 << 8;
  struct Case {
    const char* query;
    uint32_t flags;
    std::vector<uint32_t> found;
  } cases[] = {
      {"went house", near3, {}},
      {"went house", 0, {10, 50}},
      {"(went house) word", near3, {50, 52}},
      {"сталь(ёж стать)", near3, {12, 14, 90}},
      {"сталь (ёж стать)", near3, {12, 14}},
      {"##d40 went house", near3, {10, 50}},
      {"", near3, {}},
      {"went )", near3, {}},
      {"(went house) word )", near3, {50, 52}},
      {"(went) ##d40 house", near3, {10, 50}},
      {"(went) house ##d40", near3, {}},
      {"went ##d40 (house)", near3, {}},
      {"##d40 (went) ##d3 (house)", near3, {10, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.query, c.flags), c.found) << c.query;

  // A word stopped with nothing found neither joins nor starts the
  // accumulator.
  groups.groups[Norm(8)] = {52, 53};
  groups.limit = 1;
  EXPECT_EQ(Search("went word сталь", near3), (std::vector<uint32_t>{10, 12}));
  EXPECT_EQ(Search("word (went house)", 0), (std::vector<uint32_t>{10, 50}));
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
