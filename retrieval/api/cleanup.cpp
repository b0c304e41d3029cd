/*
 * Rewrites extracted text in place, one pass per step: conversion to Windows-1251, letter folding,
 * joining of words split by a hyphen at a line end, and collapsing of line-break runs. The
 * shortening passes keep a read index i and a write index out that never passes i, so the buffer
 * is compacted without a copy and the caller keeps only the returned length.
 */
#include "retrieval/api/cleanup.h"

#include <array>

#include "common/text/text.h"
#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
// Digits and the common punctuation lack bit 0x40, but ASCII letters and '@' carry it, so this is
// a coarse letter test.
bool IsLetterByte(char c) { return (static_cast<uint8_t>(c) & 0x40) != 0; }

const std::array<uint8_t, 256>& Koi8rToWindows() {
  // Built once on first use. Bytes below 0x80 map to themselves, every other byte goes through
  // Unicode, and a byte with no Windows-1251 counterpart (a negative answer) becomes '?'.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      int w = b < 0x80 ? b
                       : text::UnicodeToByte(text::CodePage::kCp1251,
                                             text::ByteToUnicode(text::CodePage::kKoi8r,
                                                                 static_cast<uint8_t>(b)));
      t[b] = static_cast<uint8_t>(w < 0 ? '?' : w);
    }
    return t;
  }();
  return table;
}

}  // namespace

void ConvertToWindows1251(char* text, size_t length, RussianCodePage from) {
  if (from == RussianCodePage::kDos) {
    DosToWindowsInPlace(text, length);
  } else if (from == RussianCodePage::kKoi8r) {
    const auto& table = Koi8rToWindows();
    for (size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
  }
}

void FoldLetters(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Works on Windows-1251 bytes, so it must run after ConvertToWindows1251.
    if (text[i] == '\xB8') text[i] = '\xE5';
    else if (text[i] == '\xA8') text[i] = '\xC5';
  }
}

size_t JoinHyphenated(char* text, size_t length) {
  size_t out = 0;
  size_t i = 0;
  while (i < length) {
    // The break run is skipped only when a letter follows it, so a hyphen before a digit or at the
    // text end stays. For "ab-\r\ncd", out is 2 at the hyphen, next lands on 'c', and the result
    // is "abcd" with length 4.
    if (text[i] == '-' && out > 0 && IsLetterByte(text[out - 1]) && i + 1 < length &&
        IsBreak(text[i + 1])) {
      size_t next = i + 1;
      while (next < length && IsBreak(text[next])) ++next;
      if (next < length && IsLetterByte(text[next])) {
        i = next;
        continue;
      }
    }
    text[out++] = text[i++];
  }
  return out;
}

size_t NormaliseLineBreaks(char* text, size_t length) {
  size_t out = 0;
  size_t i = 0;
  while (i < length) {
    if (!IsBreak(text[i])) {
      text[out++] = text[i++];
      continue;
    }
    int breaks = 0;
    while (i < length && IsBreak(text[i])) {
      // With CR LF counted as one break, "\r\n\r\n" makes breaks 2 and gives two LFs, while "\r\n"
      // or a lone "\r" gives one.
      if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
      ++i;
      ++breaks;
    }
    text[out++] = '\n';
    if (breaks > 1) text[out++] = '\n';
  }
  return out;
}

}  // namespace qelix::draxil
