/*
 * Turns index words into 21-bit chunk codes and WriteTime strings into date keys. Each
 * three-character chunk takes its alphabet from its first character, and every character of the
 * chunk is valued in that alphabet, so characters from another alphabet count 0.
 */
#include "engine/index/word_codes.h"

#include <cstdio>

namespace qelix::index {

namespace {

uint32_t Alphabet(uint8_t first) {
  const uint8_t f = first | 0x20;
  if (f >= 0xE0) return 1;
  if ((f >= 'a' && f <= 'z') || f == '\'') return 2;
  if (f >= '0' && f <= '9') return 3;
  return 0;
}

uint32_t LetterValue(uint32_t alphabet, uint8_t c) {
  switch (alphabet) {
    case 1: {
      const uint8_t t = c | 0x20;
      return t >= 0xE0 ? t - 0xE0u : 0u;
    }
    case 2: {
      if (c == '\'') return 26;
      const uint8_t t = c | 0x20;
      return t > 0x60 ? (t - 0x61u) & 0x1F : 0u;
    }
    case 3: return c >= '0' && c <= '9' ? c - 0x2Fu : 0u;
    default: return 0;
  }
}

}  // namespace

uint32_t ChunkCodes(std::string_view word, uint32_t out[kMaxChunks]) {
  const uint32_t m = ChunkCount(word.size());
  for (uint32_t i = 0; i < m; ++i) {
    const size_t start = size_t{i} * 3;
    const uint32_t alphabet = Alphabet(static_cast<uint8_t>(word[start]));
    uint32_t sum = 0;
    for (size_t k = 0; k < 3 && start + k < word.size(); ++k)
      sum += LetterValue(alphabet, static_cast<uint8_t>(word[start + k])) << (10 - 5 * k);
    // For "ab": one chunk, alphabet 2, values 0 and 1 << 5, so 0x20 | 0x100000 | 0x40000 =
    // 0x140020.
    out[i] = sum | alphabet << 19 | i << 15 | (i == m - 1 ? 1u << 18 : 0u);
  }
  return m;
}

uint32_t DateKey(const char* write_time) {
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  // Fields sscanf cannot read stay 0; "13:05:07 2.3.2009" gives 89*32140800 + 3*2678400 + 2*86400
  // + 46800 + 307 = 2868786307.
  std::sscanf(write_time, "%d:%d:%d %d.%d.%d", &hour, &minute, &second, &day, &month, &year);
  return (static_cast<uint32_t>(year) - 1920u) * 32140800u + static_cast<uint32_t>(month) * 2678400u +
         static_cast<uint32_t>(day) * 86400u + static_cast<uint32_t>(hour) * 3600u +
         static_cast<uint32_t>(minute) * 60u + static_cast<uint32_t>(second);
}

}  // namespace qelix::index
