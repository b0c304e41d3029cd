// The clean-up steps of RetrieveText: code-page detection, hyphen joining,
// mixed-word repair, line breaks, title.
#include <gtest/gtest.h>

#include <string>

#include "retrieval/api/cleanup.h"
#include "retrieval/api/mixed_words.h"
#include "common/draxil/text_rules.h"
#include "retrieval/api/tests/test_util.h"

namespace qelix::draxil {
namespace {

using testing::Iconv;
using testing::W;

// Two paragraphs of ordinary Russian prose, without the letter ё.
constexpr std::string_view kRussianProse =
    "Утром над рекой стоял густой туман, и рыбаки долго ждали, пока солнце "
    "поднимется над лесом. Старый паром медленно переходил на другой берег, "
    "а на пристани собирались люди с корзинами и мешками.\r\n"
    "К полудню погода переменилась: подул теплый ветер, небо очистилось, и "
    "город на холме стал виден во всех подробностях. Дети бегали по улицам, "
    "торговцы раскладывали товар, а в старой церкви звонили колокола.\r\n";

std::string Join(std::string s) {
  s.resize(JoinHyphenated(s.data(), s.size()));
  return s;
}

std::string Breaks(std::string s) {
  s.resize(NormaliseLineBreaks(s.data(), s.size()));
  return s;
}

std::string Repair(std::string s) {
  RepairMixedWords(s.data(), s.size());
  return s;
}

TEST(CodePageDetection, RecognisesRussianProseInEachCodePage) {
  struct Case {
    const char* iconvName;
    RussianCodePage expected;
  } cases[] = {{"CP1251", RussianCodePage::kWindows1251},
               {"CP866", RussianCodePage::kDos},
               {"KOI8-R", RussianCodePage::kKoi8r}};
  std::string windows = W(kRussianProse);
  FoldLetters(windows.data(), windows.size());
  for (const Case& c : cases) {
    std::string text = Iconv(kRussianProse, c.iconvName);
    EXPECT_EQ(DetectRussianCodePage(text.data(), text.size()), c.expected) << c.iconvName;
    ConvertToWindows1251(text.data(), text.size(), c.expected);
    FoldLetters(text.data(), text.size());
    EXPECT_EQ(text, windows) << c.iconvName;
  }
}

TEST(CodePageDetection, TextWithoutCyrillicPairsCountsAsDos) {
  std::string english = "The quick brown fox jumps over the lazy dog.";
  EXPECT_EQ(DetectRussianCodePage(english.data(), english.size()), RussianCodePage::kDos);

  // Single high bytes form no letter pair; the DOS shift moves only
  // 0x80..0xAF and 0xE0..0xEF.
  std::string odd = "a\x80 b\xAF c\xB0 d\xE0 e\xEF f\xF0";
  EXPECT_EQ(DetectRussianCodePage(odd.data(), odd.size()), RussianCodePage::kDos);
  ConvertToWindows1251(odd.data(), odd.size(), RussianCodePage::kDos);
  EXPECT_EQ(odd, "a\xC0 b\xEF c\xB0 d\xF0 e\xFF f\xF0");
}

TEST(LetterPairs, TableRowsAsGiven) {
  // а (0) never takes ъ (26); ъ (26) never takes а; с (17) only refuses й (9).
  EXPECT_FALSE(IsPossibleLetterPair(0, 26));
  EXPECT_FALSE(IsPossibleLetterPair(26, 0));
  EXPECT_FALSE(IsPossibleLetterPair(17, 9));
  EXPECT_TRUE(IsPossibleLetterPair(17, 0));
  EXPECT_TRUE(IsPossibleLetterPair(26, 31));  // ъя as in "объявление"
}

TEST(HyphenJoining, JoinsLettersAcrossLineBreaksOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {W("при-\r\nмер"), W("пример")},
      {"3-\n4", "3-\n4"},                      // digits lack bit 0x40
      {"well-\n\n\nknown", "wellknown"},       // any run of breaks
      {"end-\n", "end-\n"},                    // nothing after the breaks
      {"a - \nb", "a - \nb"},                  // blank before the break
      {"-\nword", "-\nword"},                  // nothing before the hyphen
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.in), c.out) << c.in;
}

TEST(LineBreaks, RunsBecomeOneOrTwoLineFeeds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\n\r\n\r\nb", "a\n\nb"}, {"a\r\nb", "a\nb"}, {"a\n\rb", "a\n\nb"},
      {"a\rb", "a\nb"},             {"\r\n", "\n"},     {"a\n\n\n\n", "a\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Breaks(c.in), c.out);
}

TEST(LetterFolding, DiaeresisLettersBecomePlain) {
  std::string text = W("Ёлка и ёж");
  FoldLetters(text.data(), text.size());
  EXPECT_EQ(text, W("Елка и еж"));
}

TEST(MixedWords, RepairsLookAlikeLetters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"M" + W("осква"), W("Москва")},          // Latin M in a Russian word
      {"c" + W("лово"), W("слово")},            // Latin c
      {"Wind" + W("о") + "ws", "Windows"},      // Cyrillic о in an English word
      {W("Москва и Windows"), W("Москва и Windows")},  // pure words stay
      {"xyz" + W("ж"), "xyzX"},                 // no Latin twin: X
      {"Q" + W("юз"), W("Оюз")},               // Q reads as О
  };
  for (const Case& c : cases) EXPECT_EQ(Repair(c.in), c.out);
}

TEST(Title, TakenFromTheStartOfTheText) {
  struct Case {
    std::string text;
    size_t limit;
    std::string title;
  } cases[] = {
      {"---------\r\nHello world\r\n", 128, "Hello world "},
      {"Line one\nLine two\nLine three\nLine four\nLine five\nLine six", 128,
       "Line one Line two Line three Line four Line five"},
      {"Wow!!! Yes\t\t\tno", 128, "Wow! Yes no"},
      {"abcdefghijklmnop", 10, "abcdefghi"},
      {"--- ... ---\n", 128, ""},
      {W("«Война и мир»"), 128, W("Война и мир ")},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleFromText(c.text, c.limit), c.title);
}

}  // namespace
}  // namespace qelix::draxil
