/*
 * Checks ParadigmaWords on the sample vocabulary. A known word comes back as every form of its
 * norm, in parentheses and in vocabulary order. An unknown word comes back between blanks, and a
 * stop word gives only its own form. Input is passed in cp1251 and the answer is turned back into
 * UTF-8.
 */
#include "engine/vocab/paradigm.h"

#include <gtest/gtest.h>

#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::vocab {
namespace {

using testing::Cp;
using testing::Utf;

class ParadigmTest : public ::testing::Test {
 protected:
  std::string Paradigm(const char* utf8) { return Utf(ParadigmaWords(vocabulary_, Cp(utf8))); }
  Vocabulary vocabulary_{testing::Entries(testing::SampleForms())};
};

TEST_F(ParadigmTest, AnswersEveryFormOfTheNormInVocabularyOrder) {
  EXPECT_EQ(Paradigm("went"), "(go goes going gone went ) ");
  EXPECT_EQ(Paradigm("  going, "), "(go goes going gone went ) ");
}

TEST_F(ParadigmTest, UnknownWordsComeBackBetweenBlanks) {
  EXPECT_EQ(Paradigm("xyzzy"), " xyzzy ");
  EXPECT_EQ(Paradigm(""), "");
  EXPECT_EQ(Paradigm("went xyzzy house"), "(go goes going gone went )  xyzzy (house houses ) ");
}

TEST_F(ParadigmTest, FormOfSeveralNormsListsEachNorm) {
  // стали has norms 3 and 4, so the forms of norm 3 come first and those of norm 4 follow, with
  // стали appearing in both groups.
  EXPECT_EQ(Paradigm("стали"), "(стали сталь сталью стал стали стать ) ");
}

TEST_F(ParadigmTest, StopWordsAndNormlessEntriesGiveTheirOwnForm) {
  EXPECT_EQ(Paradigm("и"), "(и) ");
  Vocabulary two_stops(testing::Entries({{"все", 1, true}, {"все", 2, true}}));
  EXPECT_EQ(Utf(ParadigmaWords(two_stops, Cp("все"))), "(все все) ");
}

TEST_F(ParadigmTest, WordIsTakenFromItsFirstLowerCaseLetter) {
  EXPECT_EQ(Paradigm("Went"), " ent ");
  EXPECT_EQ(Paradigm("WENT"), "");
  EXPECT_EQ(Paradigm("wENT"), "(go goes going gone went ) ");
}

}  // namespace
}  // namespace qelix::vocab
