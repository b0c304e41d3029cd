#include "common/text/text.h"

#include <gtest/gtest.h>

namespace qelix::text {
namespace {

TEST(Text, EveryDefinedCp1251ByteSurvivesUtf8RoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Text, RussianWordInEachCodePage) {
  // "Москва" as each code page writes it.
  const std::string utf8 = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
  const std::string cp1251 = "\xCC\xEE\xF1\xEA\xE2\xE0";
  const std::string cp866 = "\x8C\xAE\xE1\xAA\xA2\xA0";
  const std::string koi8 = "\xED\xCF\xD3\xCB\xD7\xC1";
  EXPECT_EQ(Utf8ToCp1251(utf8), cp1251);
  EXPECT_EQ(ToUtf8(CodePage::kCp866, cp866), utf8);
  EXPECT_EQ(ToUtf8(CodePage::kKoi8r, koi8), utf8);
  EXPECT_EQ(Recode(CodePage::kCp866, CodePage::kCp1251, cp866), cp1251);
  EXPECT_EQ(Recode(CodePage::kKoi8r, CodePage::kCp1251, koi8), cp1251);
  EXPECT_EQ(Recode(CodePage::kCp1251, CodePage::kCp866, cp1251), cp866);
}

// ASCII runs are copied in blocks: letters of two bytes and cut sequences
// at every position around a block keep their place.
TEST(Text, Utf8ToCp1251AtEveryAlignment) {
  for (size_t before = 0; before < 17; ++before) {
    for (size_t after = 0; after < 10; ++after) {
      const std::string a(before, 'a');
      const std::string b(after, 'b');
      EXPECT_EQ(Utf8ToCp1251(a + "\xD0\x96" + b), a + "\xC6" + b) << before << " " << after;
      EXPECT_EQ(Utf8ToCp1251(a + "\xD0" + b), a + "?" + b) << before << " " << after;
    }
  }
}

TEST(Text, MalformedUtf8BecomesReplacementNotCrash) {
  struct Case { std::string in; std::u32string out; };
  const Case cases[] = {
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // surrogate
      {"a\xE2\x82", U"a\uFFFD\uFFFD"},         // cut sequence
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82\xAC", U"\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf32(c.in), c.out) << c.in;
  EXPECT_EQ(Utf8ToCp1251("\xE4\xB8\xAD"), "?");  // a CJK letter has no byte
}

TEST(Text, Cp1251CaseMapping) {
  struct Case { uint8_t upper, lower; };
  const Case cases[] = {{'A', 'a'}, {'Z', 'z'}, {0xC0, 0xE0}, {0xDF, 0xFF},
                        {0xA8, 0xB8} /* Ё */, {0xA5, 0xB4} /* Ґ */, {0x80, 0x90} /* Ђ */,
                        {0xB2, 0xB3} /* І */, {0xAF, 0xBF} /* Ї */};
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower1251(c.upper), c.lower) << int(c.upper);
    EXPECT_EQ(ToUpper1251(c.lower), c.upper) << int(c.lower);
  }
  EXPECT_EQ(ToLower1251('1'), '1');
  EXPECT_EQ(ToLower1251(0xB9), 0xB9);  // № has no case
  EXPECT_TRUE(EqualsIgnoreCase1251("\xCC\xEE\xF1\xEA\xE2\xE0", "\xEC\xCE\xD1\xCA\xC2\xC0"));
  EXPECT_FALSE(EqualsIgnoreCase1251("\xA8", "\xC5"));  // Ё is not Е
}

TEST(Text, WordCharacters) {
  EXPECT_TRUE(IsWordChar1251('\''));
  EXPECT_TRUE(IsWordChar1251(0xA8));
  EXPECT_TRUE(IsWordChar1251(0xFF));
  EXPECT_FALSE(IsWordChar1251('-'));
  EXPECT_FALSE(IsWordChar1251(0xB9));
  EXPECT_FALSE(IsWordChar1251(0xA0));
}

}  // namespace
}  // namespace qelix::text
