#include "engine/index/word_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/text.h"

namespace qelix::index {
namespace {

std::vector<uint32_t> Codes(const std::string& word) {
  uint32_t out[kMaxChunks];
  const uint32_t m = ChunkCodes(word, out);
  return std::vector<uint32_t>(out, out + m);
}

TEST(ChunkCodes, Table) {
  struct Case {
    const char* utf8;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"ab", {0x140020}},                          // Latin, one short last chunk
      {"cations", {0x100813, 0x10A1CD, 0x154800}},  // 7 letters: 3 chunks
      {"CATIONS", {0x100813, 0x10A1CD, 0x154800}},  // case does not matter
      {"мир", {0xC3110}},                          // Cyrillic
      {"МИР", {0xC3110}},
      {"2009", {0x180C21, 0x1CA800}},  // digits
      {"o'k", {0x143B4A}},             // apostrophe has value 26
      {"ёж", {0x40000}},               // a chunk that begins with ё has alphabet 0, values 0
      {"жё", {0xC1800}},               // ё inside a Cyrillic chunk is worth 0 like а
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(text::Utf8ToCp1251(c.utf8)), c.codes) << c.utf8;
}

TEST(ChunkCodes, ThirtyLettersMakeEightChunksTheLastMarked) {
  const std::vector<uint32_t> codes = Codes("abcdefghijklmnopqrstuvwxyzabcd");
  ASSERT_EQ(codes.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ((codes[i] >> 15) & 7, i);
    EXPECT_EQ((codes[i] >> 18) & 1, i == 7 ? 1u : 0u) << i;
  }
  EXPECT_EQ(codes, Codes("abcdefghijklmnopqrstuvwxyzabcdEFGHIJ"));  // only 24 characters count
}

TEST(DateKey, TwelveMonthsOfThirtyOneDaysFrom1920) {
  EXPECT_EQ(DateKey("13:05:07 2.3.2009"), 2868786307u);
  EXPECT_EQ(DateKey("garbage"), static_cast<uint32_t>(0u - 1920u * 32140800u));
}

TEST(WordChars, CyrillicLatinDigitsApostrophe) {
  for (int c : std::initializer_list<int>{'A', 'z', '0', '9', '\'', 0xC0, 0xFF, 0xA8, 0xB8}) EXPECT_TRUE(IsWordChar(c)) << c;
  for (int c : std::initializer_list<int>{' ', '-', '.', 0, 0xA7, 0xBF, 0x7F}) EXPECT_FALSE(IsWordChar(c)) << c;
}

}  // namespace
}  // namespace qelix::index
