/*
 * Repairs, in place, Windows-1251 words that mix the two alphabets. RepairMixedWords finds each
 * word and counts its bytes of 0x80 and above. It then rewrites only the bytes on the minority
 * side through one of two 256-entry tables, each built once on its first use.
 */
#include "retrieval/api/mixed_words.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qelix::draxil {
namespace {

using ByteMap = std::array<uint8_t, 256>;

ByteMap Identity() {
  ByteMap m{};
  for (int i = 0; i < 256; ++i) m[i] = static_cast<uint8_t>(i);
  return m;
}

// Bytes 0x40..0x7F of a mostly Cyrillic word.
const ByteMap& LatinToCyrillic() {
  // The map starts as the identity, so bytes outside 0x40..0x7F are left as they are. The bracket
  // and brace characters are set back to themselves after the blanket fill.
  static const ByteMap map = [] {
    ByteMap m = Identity();
    for (int c = 0x40; c < 0x80; ++c) m[c] = 0xC6;  // Ж for letters without a twin
    const std::pair<char, uint8_t> twins[] = {
        {'A', 0xC0}, {'B', 0xC2}, {'C', 0xD1}, {'D', 0xC4}, {'E', 0xC5}, {'H', 0xCD},
        {'K', 0xCA}, {'L', 0xCB}, {'M', 0xCC}, {'N', 0xC8}, {'O', 0xCE}, {'P', 0xD0},
        {'Q', 0xCE}, {'R', 0xDF}, {'T', 0xD2}, {'X', 0xD5}, {'Y', 0xD3}, {'a', 0xE0},
        {'b', 0xFC}, {'c', 0xF1}, {'e', 0xE5}, {'g', 0xE4}, {'k', 0xEA}, {'m', 0xF2},
        {'n', 0xEF}, {'o', 0xEE}, {'p', 0xF0}, {'t', 0xF2}, {'x', 0xF5}, {'y', 0xF3},
        {'`', '\''}, {'\x7F', 0x80}};
    for (auto [latin, cyrillic] : twins) m[static_cast<uint8_t>(latin)] = cyrillic;
    for (char keep : std::string_view("[\\]^_{|}~")) m[static_cast<uint8_t>(keep)] = keep;
    return m;
  }();
  return map;
}

// Bytes 0x80..0xFF of a mostly Latin word.
const ByteMap& CyrillicToLatin() {
  static const ByteMap map = [] {
    ByteMap m = Identity();
    for (int c = 0x80; c < 0x100; ++c) m[c] = 'X';
    const std::pair<uint8_t, char> twins[] = {
        {0xC0, 'A'}, {0xC2, 'B'}, {0xC4, 'D'}, {0xC8, 'N'}, {0xCA, 'K'}, {0xCB, 'L'},
        {0xCC, 'M'}, {0xCD, 'H'}, {0xCE, 'O'}, {0xD0, 'P'}, {0xD1, 'C'}, {0xD2, 'T'},
        {0xD3, 'Y'}, {0xE0, 'a'}, {0xE2, 'b'}, {0xE5, 'e'}, {0xE8, 'u'}, {0xEA, 'k'},
        {0xEC, 'm'}, {0xEE, 'o'}, {0xEF, 'n'}, {0xF0, 'p'}, {0xF1, 'c'}, {0xF2, 'm'},
        {0xF3, 'y'}, {0xF5, 'x'}, {0x80, '\x81'}};
    for (auto [cyrillic, latin] : twins) m[cyrillic] = static_cast<uint8_t>(latin);
    return m;
  }();
  return map;
}

// Bytes 0x80..0xBF and '[' through '`' can continue a word but never begin one.
bool StartsWord(uint8_t c) { return (c >= 0x40 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || c >= 0xC0; }

}  // namespace

void RepairMixedWords(char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (!StartsWord(static_cast<uint8_t>(text[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    size_t high = 0;
    // Any byte below 0x40, such as a digit, a space or most punctuation, ends the word.
    for (; i < length && static_cast<uint8_t>(text[i]) >= 0x40; ++i)
      if (static_cast<uint8_t>(text[i]) >= 0x80) ++high;
    size_t wordLength = i - start;
    // A word from one side only needs no change. i already points past the word, so the loop
    // resumes at the byte that ended it.
    if (high == 0 || high == wordLength) continue;
    // Integer half: a 4-byte word with 2 high bytes goes to Cyrillic, as does a 5-byte word with
    // 2, but a 5-byte word with 1 goes to Latin.
    bool toCyrillic = high >= wordLength / 2;
    const ByteMap& map = toCyrillic ? LatinToCyrillic() : CyrillicToLatin();
    for (size_t k = start; k < i; ++k) {
      uint8_t c = static_cast<uint8_t>(text[k]);
      // Only the minority side passes through the table, so each table only needs to cover the
      // other half of the byte range.
      if ((c >= 0x80) != toCyrillic) text[k] = static_cast<char>(map[c]);
    }
  }
}

}  // namespace qelix::draxil
