/*
 * Guesses whether Russian text is DOS, Windows-1251 or KOI8-R by counting adjacent letter pairs
 * that the impossible-follower table rules out under each reading. The table is turned once into a
 * 32×32 bit matrix. Each code page maps a byte to an alphabet position 0..31, and the reading with
 * the fewest impossible pairs, then the most pairs, wins.
 */
#include "retrieval/api/codepage_detect.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/text/text.h"

namespace qelix::draxil {
namespace {

// For each letter а..я (alphabet positions 0..31), the letters that never
// follow it in Russian words.
constexpr std::string_view kImpossibleFollowers[32] = {
    "ъыь",                            // а
    "зйпфэ",                          // б
    "жйфэю",                          // в
    "жзйпфхцщъыьэюя",                 // г
    "фщэ",                            // д
    "ъы",                             // е
    "взйтфхцшщъыэюя",                 // ж
    "йфхцщ",                          // з
    "ъыь",                            // и
    "абвжийрщъыьэю",                  // й
    "бгдймпфхчщъыьэя",                // к
    "рфцъэ",                          // л
    "жзйтфщъю",                       // м
    "йлпхъ",                          // н
    "ъыь",                            // о
    "бвгджзймфхщъ",                   // п
    "ъэ",                             // р
    "й",                              // с
    "жй",                             // т
    "уфъыь",                          // у
    "бвгджзйкпфхцчшщъьэя",            // ф
    "бжзйфхцчщъыьюя",                 // х
    "бгджзйнпрстфхцчшщъьэюя",         // ц
    "бгджзйпсхцчщъыэюя",              // ч
    "бгжзйфшщъыэя",                   // ш
    "бвгджзйклмпстфхцчшщъыэюя",       // щ
    "абвгджзийклмнопрстуфхцчшщъыьэ",  // ъ
    "аофъыьэю",                       // ы
    "ажйлпруъыэ",                     // ь
    "абвджийоцчшщъыьэюя",             // э
    "аиоуфъыьэя",                     // ю
    "аофъыьэ",                        // я
};

using PairTable = std::array<std::bitset<32>, 32>;  // [first][second] = impossible

const PairTable& ImpossiblePairs() {
  // Strings are decoded from UTF-8, so each letter is one code point; anything outside а..я is
  // skipped.
  static const PairTable table = [] {
    PairTable t{};
    for (int first = 0; first < 32; ++first)
      for (char32_t cp : text::Utf8ToUtf32(kImpossibleFollowers[first]))
        if (cp >= U'а' && cp <= U'я') t[first].set(cp - U'а');
    return t;
  }();
  return table;
}

// Alphabet positions of the KOI8-R bytes 0xC0..0xDF (and 0xE0..0xFF).
constexpr uint8_t kKoi8rPosition[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,
                                        10, 11, 12, 13, 14, 15, 31, 16, 17, 18, 19,
                                        6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

bool IsDosLetter(uint8_t c) { return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF); }

int DosPosition(uint8_t c) {
  // 0x80..0x9F gives positions 0..31, 0xA0..0xAF gives 0..15, and 0xE0..0xEF continues at 16..31;
  // for example, 0xE5 gives 21.
  if (c <= 0x9F) return c - 0x80;
  if (c <= 0xAF) return c - 0xA0;
  return c - 0xE0 + 16;
}

// At most one bad pair in 32 counts as noise: with 100 pairs, total/32 is 3, so 3 bad pairs score
// 0 and 4 stay 4.
int ZeroIfRare(int bad, int total) { return bad <= total / 32 ? 0 : bad; }

}  // namespace

bool IsPossibleLetterPair(int first, int second) {
  return !ImpossiblePairs()[first & 31].test(second & 31);
}

RussianCodePage DetectRussianCodePage(const char* text, size_t length, int limit) {
  // One bit per possible byte pair (8 KB), so each distinct pair is counted once; scanning stops
  // once either pair count reaches limit.
  auto seen = std::make_unique<std::bitset<65536>>();
  int dosPairs = 0, dosBad = 0, highPairs = 0, winBad = 0, koiBad = 0;
  for (size_t i = 0; i + 1 < length && dosPairs < limit && highPairs < limit; ++i) {
    uint8_t a = static_cast<uint8_t>(text[i]);
    uint8_t b = static_cast<uint8_t>(text[i + 1]);
    size_t key = (static_cast<size_t>(a) << 8) | b;
    if (seen->test(key)) continue;
    seen->set(key);
    if (IsDosLetter(a) && IsDosLetter(b)) {
      ++dosPairs;
      if (!IsPossibleLetterPair(DosPosition(a), DosPosition(b))) ++dosBad;
    }
    // Bytes 0xC0 and up are letters in both Windows-1251 and KOI8-R, so one pair count serves both
    // readings.
    if (a >= 0xC0 && b >= 0xC0) {
      ++highPairs;
      if (!IsPossibleLetterPair(a & 31, b & 31)) ++winBad;
      if (!IsPossibleLetterPair(kKoi8rPosition[a & 31], kKoi8rPosition[b & 31])) ++koiBad;
    }
  }
  dosBad = ZeroIfRare(dosBad, dosPairs);
  winBad = ZeroIfRare(winBad, highPairs);
  koiBad = ZeroIfRare(koiBad, highPairs);
  // Fewer bad pairs outweigh any pair count. dosBad 0 with 40 pairs scores 255*256+40 = 65320,
  // while winBad 5 scores 64000+highPairs, which is lower whenever highPairs is under 1320.
  int dos = (255 - dosBad) * 256 + dosPairs;
  int win = (255 - winBad) * 256 + highPairs;
  int koi = (255 - koiBad) * 256 + highPairs;
  // DOS wins unless a high-byte reading scores above it. KOI8-R needs a strictly higher score than
  // Windows-1251, so ties go to Windows-1251. A text with no pairs scores equally everywhere and
  // answers DOS.
  if (dos < win || dos < koi) return win < koi ? RussianCodePage::kKoi8r : RussianCodePage::kWindows1251;
  return RussianCodePage::kDos;
}

}  // namespace qelix::draxil
