// Forming the request and reading the command line.
#include <gtest/gtest.h>

#include "app/find/find_query.h"
#include "qelix/engine/codes.h"
#include "app/find/options.h"

namespace qelix::find {
namespace {

// Only Russian and English letters change case: "Ё" lowers to "ё" and is not folded to "е" here,
// while "ß", blanks and brackets pass through unchanged.
TEST(FindQueryTest, LowerCasesRussianAndEnglishAndKeepsOtherCharacters) {
  EXPECT_EQ(LowerQuery("Река HOUSE ЁЛКА Straße (A B)"), "река house ёлка straße (a b)");
}

// In the expected cases, a "#" followed by a letter is dropped together with the characters after
// it up to the next blank, even inside a word ("x#a y"), while the blanks round it stay. A "#"
// before a blank, a digit or another "#" is kept.
TEST(FindQueryTest, ParadigmaSourceDropsSavedResultTokens) {
  const struct {
    const char* lowered;
    const char* source;
  } cases[] = {
      {"#b cat", " cat"},
      {"dog #a", "dog "},
      {"x#a y", "x y"},
      {"##d5 a", "# a"},  // the second "#" starts a token of its own
      {"# 1", "# 1"},
      {"#1 x", "#1 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParadigmaSource(c.lowered), c.source) << c.lowered;
}

// With mark words given, only "ё"/"Ё" fold to "е"/"Е" and the request "x" is ignored. With none
// given, the request itself is used with its brackets removed.
TEST(FindQueryTest, MarkWordsFoldYoAndFallBackToTheRequest) {
  EXPECT_EQ(MarkWordsFrom("(ёлка ёлки ) (Ёж ) ", "x"), "(елка елки ) (Еж ) ");
  EXPECT_EQ(MarkWordsFrom("", "(went house) home"), "went house home");
}

// Filters come out as "{name=value}" in reverse order, and "##p" sits between them and the words.
// After the last insert the list reads {a,1}, {"",...}, {skipped,""}, {b,2}. Reading stops at the
// empty name, so only {a=1} survives. A filter with an empty value is left out.
TEST(FindQueryTest, RequestPutsFiltersInFrontInReverseOrderAndPicturesNext) {
  QueryModes modes;
  modes.filter = {{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(FormRequest("x", modes), "{b=2} {a=1} x");
  modes.pictures = true;
  modes.filter.insert(modes.filter.begin() + 1, {"skipped", ""});
  EXPECT_EQ(FormRequest("x", modes), "{b=2} {a=1} ##p x");
  modes.filter.insert(modes.filter.begin() + 1, {"", "ends the list"});
  EXPECT_EQ(FormRequest("x", modes), "{a=1} ##p x");
}

TEST(FindQueryTest, FlagsCarryDistanceOrderAndTextOnly) {
  namespace flag = engine::find;
  QueryModes modes;
  // With default modes, only the default distance 5, shifted into place, is set.
  EXPECT_EQ(SearchFlags(modes), 5u << flag::kDistanceShift);
  modes.distance = 255;
  modes.ordered = true;
  modes.text_only = true;
  EXPECT_EQ(SearchFlags(modes), flag::kOrdered | (255u << flag::kDistanceShift) | flag::kTextOnly);
  // No mode sets the within-found flag.
  EXPECT_EQ(SearchFlags(modes) & flag::kWithinFound, 0u);
}

// Prepends the program name as argv[0], as a real command line has it.
std::vector<const char*> Argv(std::initializer_list<const char*> args) {
  std::vector<const char*> v = {"qelix-find"};
  v.insert(v.end(), args);
  return v;
}

TEST(FindOptionsTest, ReadsEveryOption) {
  // "--db" splits on ";" and trims blanks, and repeats append to the list. "--" ends the options,
  // so "--word" joins the query words, separated by a blank.
  auto argv = Argv({"--db", "Samples; Other", "--db=Third", "--distance", "12", "--ordered",
                    "--text-only", "--pictures", "--filter", "Name=garden notes",
                    "--filter=Author=Ann", "--sort", "date", "--limit=3", "--json", "река", "--",
                    "--word"});
  FindOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
  EXPECT_EQ(o.databases, (std::vector<std::string>{"Samples", "Other", "Third"}));
  EXPECT_EQ(o.modes.distance, 12u);
  EXPECT_TRUE(o.modes.ordered && o.modes.text_only && o.modes.pictures && o.json);
  ASSERT_EQ(o.modes.filter.size(), 2u);
  EXPECT_EQ(o.modes.filter[0], (std::pair<std::string, std::string>{"Name", "garden notes"}));
  EXPECT_EQ(o.modes.filter[1], (std::pair<std::string, std::string>{"Author", "Ann"}));
  EXPECT_EQ(o.sort, SortOrder::kDate);
  EXPECT_EQ(o.limit, 3u);
  EXPECT_EQ(o.query, "река --word");

  // Reusing `o` checks that a second parse starts from the defaults rather than keeping the first
  // parse's values.
  auto plain = Argv({"two", "words"});
  ASSERT_TRUE(ParseOptions(static_cast<int>(plain.size()), plain.data(), &o, &error));
  EXPECT_EQ(o.modes.distance, kDefaultDistance);
  EXPECT_EQ(o.sort, SortOrder::kRank);
  EXPECT_TRUE(o.databases.empty());
  EXPECT_EQ(o.query, "two words");
}

TEST(FindOptionsTest, RefusesBadUsage) {
  // The refused cases are: no words or blank-only words, a distance outside 1..255 or with
  // trailing characters, a negative limit, an unknown sort key, a filter without a name or without
  // "=", a value given to "--json", an unknown option, and an option missing its value at the end.
  const std::vector<std::vector<const char*>> cases = {
      Argv({}),
      Argv({"  "}),
      Argv({"--db", "x"}),
      Argv({"--distance", "0", "x"}),
      Argv({"--distance", "256", "x"}),
      Argv({"--distance", "5a", "x"}),
      Argv({"--limit", "-1", "x"}),
      Argv({"--sort", "size", "x"}),
      Argv({"--filter", "=v", "x"}),
      Argv({"--filter", "novalue", "x"}),
      Argv({"--json=yes", "x"}),
      Argv({"--colour", "x"}),
      Argv({"x", "--limit"}),
  };
  for (const auto& argv : cases) {
    FindOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error))
        << (argv.size() > 1 ? argv[1] : "(none)");
    EXPECT_FALSE(error.empty());
  }
  // A filter or a picture search needs no words.
  for (const auto& argv : {Argv({"--filter", "Name=x", ""}), Argv({"--pictures"})}) {
    FindOptions o;
    std::string error;
    EXPECT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
  }
}

}  // namespace
}  // namespace qelix::find
