// One entry of a global vocabulary: a word form and its norm.
//
// The 28-byte layout is the same in vocabulary files and in memory:
//   offset 0   i32 code, little-endian: bits 8-31 norm number + 1 (0: no
//              norm), bits 0-7 flags (kSameAsPrevious, kSameAsNext, kStopWord)
//   offset 4   24 bytes word form, Windows-1251, NUL-padded (a 24-byte form
//              has no terminator)
// A form with several norms is a run of adjacent entries: the first marked
// kSameAsNext, the middle ones both flags, the last kSameAsPrevious.
//
// Word order: bytes compared unsigned after clearing bit 0x20, up to the
// first NUL or 24 bytes. Latin and Cyrillic letters compare regardless of
// case; Ё (0xA8) and ё (0xB8) stay apart. Vocabulary files are sorted in it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qelix::vocab {

static_assert(std::endian::native == std::endian::little,
              "vocabulary entries are read into memory as stored");

inline constexpr size_t kWordBytes = 24;
inline constexpr size_t kEntryBytes = 28;

inline constexpr int32_t kSameAsPrevious = 0x10;
inline constexpr int32_t kSameAsNext = 0x20;
inline constexpr int32_t kStopWord = 0x40;

struct VocEntry {
  int32_t code = 0;
  char word[kWordBytes] = {};

  // Norm number + 1; 0 when the entry has no norm.
  uint32_t norm_plus_one() const { return static_cast<uint32_t>(code) >> 8; }
  int32_t flags() const { return code & 0xFF; }
  bool has_flag(int32_t flag) const { return (code & flag) != 0; }
  // The form without padding (at most 24 bytes).
  std::string_view form() const { return {word, strnlen(word, kWordBytes)}; }
};
static_assert(sizeof(VocEntry) == kEntryBytes);

inline int32_t MakeCode(uint32_t norm_plus_one, int32_t flags) {
  return static_cast<int32_t>((norm_plus_one << 8) | static_cast<uint32_t>(flags & 0xFF));
}

// An entry holding `form` cut to 24 bytes.
inline VocEntry MakeEntry(std::string_view form, int32_t code) {
  VocEntry e;
  e.code = code;
  std::memcpy(e.word, form.data(), form.size() < kWordBytes ? form.size() : kWordBytes);
  return e;
}

// <0, 0, >0 as `a` sorts before, with, after `b` in word order. Both are
// NUL-padded 24-byte words.
inline int CompareWords(const char* a, const char* b) {
  for (size_t i = 0; i < kWordBytes; ++i) {
    const uint8_t ca = static_cast<uint8_t>(a[i]);
    const uint8_t cb = static_cast<uint8_t>(b[i]);
    const uint8_t fa = ca & 0xDF;
    const uint8_t fb = cb & 0xDF;
    if (fa != fb) return fa < fb ? -1 : 1;
    if (ca == 0 || cb == 0) return 0;
  }
  return 0;
}

}  // namespace qelix::vocab
