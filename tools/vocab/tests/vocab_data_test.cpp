// The generated global vocabulary: what search quality rests on.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/paradigm.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab {
namespace {

// Loads the generated vocabulary once for the whole suite and shares it through a static pointer.
// The tests only read it.
class VocabDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<VocEntry> entries;
    ASSERT_TRUE(LoadVocabularyFile(QELIX_GLOBAL_VOCABULARY, entries, nullptr));
    vocabulary_ = new Vocabulary(std::move(entries));
  }
  static void TearDownTestSuite() { delete vocabulary_; }

  // Collects norm_plus_one of every entry in the run holding the form's Windows-1251 spelling. An
  // unknown form gives an empty list.
  static std::vector<uint32_t> Norms(const char* utf8) {
    std::vector<uint32_t> out;
    const int64_t at = vocabulary_->Lookup(text::Utf8ToCp1251(utf8));
    if (at < 0) return out;
    // A form of several lemmas is stored as adjacent entries. RunOf gives the first and last
    // index, both inclusive.
    const auto [first, last] = vocabulary_->words().RunOf(static_cast<size_t>(at));
    for (size_t k = first; k <= last; ++k) out.push_back((*vocabulary_)[k].norm_plus_one());
    return out;
  }
  static bool SharesNorm(const char* form, const char* lemma) {
    for (uint32_t a : Norms(form)) {
      for (uint32_t b : Norms(lemma)) {
        // Zero is skipped, so entries without a norm never count as shared.
        if (a != 0 && a == b) return true;
      }
    }
    return false;
  }

  static Vocabulary* vocabulary_;
};
Vocabulary* VocabDataTest::vocabulary_ = nullptr;

TEST_F(VocabDataTest, IrregularFormsReachTheirLemma) {
  const std::pair<const char*, const char*> links[] = {
      {"шел", "идти"},  {"шла", "идти"},     {"иду", "идти"},    {"людей", "человек"}, {"лучше", "хороший"},
      {"пишу", "писать"}, {"детьми", "ребенок"}, {"ем", "есть"},   {"went", "go"},       {"gone", "go"},
      {"children", "child"}, {"better", "good"}, {"mice", "mouse"}, {"houses", "house"},  {"bigger", "big"},
  };
  for (const auto& [form, lemma] : links) EXPECT_TRUE(SharesNorm(form, lemma)) << form << " -> " << lemma;
  // A negative pair, so a vocabulary giving every form one norm cannot pass.
  EXPECT_FALSE(SharesNorm("went", "house"));
}

TEST_F(VocabDataTest, FormsOfSeveralLemmasAreRuns) {
  EXPECT_TRUE(SharesNorm("стали", "стать"));
  EXPECT_TRUE(SharesNorm("стали", "сталь"));
  // The homonym must keep one entry per lemma rather than one merged entry.
  EXPECT_GE(Norms("стали").size(), 2u);
}

TEST_F(VocabDataTest, FormsAreFoldedLowerCaseAndStopWordsFlagged) {
  // The spelling with ё is not found while the upper-case one is, so forms are stored with е and
  // lookup does not depend on case.
  EXPECT_TRUE(Norms("шёл").empty());  // stored as шел
  EXPECT_FALSE(Norms("ШЕЛ").empty());
  for (const char* stop : {"и", "the", "не", "and"}) {
    const int64_t at = vocabulary_->Lookup(text::Utf8ToCp1251(stop));
    ASSERT_GE(at, 0) << stop;
    EXPECT_TRUE((*vocabulary_)[static_cast<size_t>(at)].has_flag(kStopWord)) << stop;
  }
  // A content word must not carry the flag, so the flag is not simply set everywhere.
  EXPECT_FALSE((*vocabulary_)[static_cast<size_t>(vocabulary_->Lookup("house"))].has_flag(kStopWord));
}

TEST_F(VocabDataTest, ParadigmOfAnIrregularVerb) {
  const std::string went = ParadigmaWords(*vocabulary_, "went");
  // Each form is searched with a trailing space, so "go" is not satisfied by "going" or "gone".
  for (const char* form : {"go ", "goes ", "going ", "gone ", "went "}) EXPECT_NE(went.find(form), std::string::npos);
  // The Russian paradigm comes back in Windows-1251 and is turned into UTF-8 before searching.
  const std::string shel = text::Cp1251ToUtf8(ParadigmaWords(*vocabulary_, text::Utf8ToCp1251("шел")));
  for (const char* form : {"идти ", "иду ", "шла ", "идя "}) EXPECT_NE(shel.find(form), std::string::npos) << form;
}

TEST_F(VocabDataTest, GeneratorReportsItsQualityAbove99Percent) {
  std::ifstream in(QELIX_VOCABULARY_REPORT);
  std::stringstream report;
  report << in.rdbuf();
  std::smatch m;
  const std::string text = report.str();
  // Takes the first number written as "(N %)" in the report. Without one the test stops.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\(([0-9.]+) %\))"))) << text;
  EXPECT_GE(std::stod(m[1]), 99.0) << text;
}

}  // namespace
}  // namespace qelix::vocab
