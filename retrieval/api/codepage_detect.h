// Deciding whether Russian text is in the DOS (866), KOI8-R or
// Windows-1251 code page, from the pairs of adjacent letters it holds.
//
// Each distinct byte pair counts once. Pairs of DOS letters are checked
// against the table of letter pairs that cannot occur in Russian; pairs of
// bytes 0xC0 and above are checked both as Windows-1251 and as KOI8-R
// letters. The page with the fewest impossible pairs (ties and texts
// without Cyrillic pairs go to DOS, which leaves ASCII unchanged) wins.
#pragma once

#include <cstddef>

namespace qelix::draxil {

enum class RussianCodePage { kDos, kWindows1251, kKoi8r };

inline constexpr int kDetectionPairLimit = 100;

RussianCodePage DetectRussianCodePage(const char* text, size_t length,
                                      int limit = kDetectionPairLimit);

// True when the letter at alphabet position `second` (0 = а ... 31 = я)
// can follow the letter at position `first`.
bool IsPossibleLetterPair(int first, int second);

}  // namespace qelix::draxil
