// Word codes: what one word of stored text becomes in the index.
//
// A WordCode (24 bits) names one index group. Three kinds share the space:
//   norm         (vocabulary code >> 8) - 1, for words of the vocabulary;
//   ChunkCode    21 bits per three-character chunk of an unknown word:
//                bits 0-14 three 5-bit letter values (first character in
//                10-14), bits 15-17 chunk number, bit 18 last chunk,
//                bits 19-20 alphabet (0 other, 1 Cyrillic, 2 Latin, 3 digits);
//   FieldMarker  0x80000 - field number, in front of a header member's words.
// Only the first 24 characters of a word make chunks (at most 8).
#pragma once

#include <cstdint>
#include <string_view>

namespace qelix::index {

inline constexpr uint32_t kMaxChunks = 8;
inline constexpr uint32_t kFieldMarkerBase = 0x80000;

// 'A'-'Z', 'a'-'z', '0'-'9', the apostrophe, Windows-1251 Cyrillic letters.
constexpr bool IsWordChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

inline uint32_t ChunkCount(size_t length) {
  const size_t m = (length + 2) / 3;
  return static_cast<uint32_t>(m < kMaxChunks ? m : kMaxChunks);
}

// Writes the ChunkCount(word.size()) chunk codes of `word` to `out` and
// answers their number.
uint32_t ChunkCodes(std::string_view word, uint32_t out[kMaxChunks]);

// The date key of a "WriteTime" value "h:m:s D.M.Y" in a calendar of 12
// months of 31 days, counted from 1920 (fields that do not parse count 0).
uint32_t DateKey(const char* write_time);

}  // namespace qelix::index
