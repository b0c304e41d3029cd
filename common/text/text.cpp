/*
 * Converts between UTF-8 and the single-byte Cyrillic code pages through the shared upper-half
 * tables, and gives the Windows-1251 case tables. Each lookup structure (reverse table, direct
 * Windows-1251 encoder, precomputed UTF-8 forms, case tables) is a function-local static built on
 * first use, so the first call of each kind pays the construction. Decoding copies a precomputed
 * UTF-8 form per byte. Encoding decodes one code point at a time leniently and then looks up its
 * byte. The case tables are themselves derived from the Windows-1251 table by calling
 * UnicodeToByte.
 */
#include "common/text/text.h"

#include <array>
#include <cstring>

#include "common/text/codepage_tables.h"

namespace qelix::text {
namespace {

// Any page other than DOS 866 and KOI8-R falls back to the Windows-1251 table.
const char16_t* TableOf(CodePage page) {
  switch (page) {
    case CodePage::kCp866: return tables::kCp866;
    case CodePage::kKoi8r: return tables::kKoi8r;
    case CodePage::kCp1251: break;
  }
  return tables::kCp1251;
}

// Reverse lookup of the upper half: code point -> byte, built once per page.
struct ReverseTable {
  // Pairs of (code point, byte) in byte order, including the 0 entries of undefined bytes.
  std::array<std::pair<char16_t, uint8_t>, 128> entries{};
  explicit ReverseTable(const char16_t* upper) {
    for (int i = 0; i < 128; ++i) entries[i] = {upper[i], static_cast<uint8_t>(0x80 + i)};
  }
  // A linear scan of 128 entries; code point 0 is refused first, because every undefined byte is
  // stored as 0 and would otherwise match.
  int Find(char32_t cp) const {
    if (cp == 0) return -1;
    for (const auto& [u, b] : entries)
      if (u == cp) return b;
    return -1;
  }
};

const ReverseTable& ReverseOf(CodePage page) {
  static const ReverseTable k1251(tables::kCp1251);
  static const ReverseTable k866(tables::kCp866);
  static const ReverseTable kKoi(tables::kKoi8r);
  switch (page) {
    case CodePage::kCp866: return k866;
    case CodePage::kKoi8r: return kKoi;
    case CodePage::kCp1251: break;
  }
  return k1251;
}

// Fast path for the common page: a direct table over the Cyrillic block.
struct Cp1251Encoder {
  // Indexed directly by code point, holding the byte or -1; code points at or above 0x2200 are
  // never entered, so Find returns -1 for them.
  std::array<int16_t, 0x2200> map{};
  Cp1251Encoder() {
    map.fill(-1);
    for (int i = 0; i < 128; ++i) {
      char16_t u = tables::kCp1251[i];
      // Undefined bytes (0) are skipped so code point 0 keeps -1 here.
      if (u != 0 && u < map.size()) map[u] = static_cast<int16_t>(0x80 + i);
    }
  }
  int Find(char32_t cp) const { return cp < map.size() ? map[cp] : -1; }
};

const Cp1251Encoder& Cp1251Map() {
  static const Cp1251Encoder enc;
  return enc;
}

// UTF-8 forms of the upper half of a page, so decoding is one table copy.
struct Utf8Forms {
  // Row i describes byte 0x80+i: [0] holds the length and [1..3] the bytes; every table value is
  // below 0x10000, so three bytes are enough. Example from the tests: Windows-1251 byte 0xCC
  // becomes {2, 0xD0, 0x9C}.
  std::array<std::array<char, 4>, 128> bytes{};  // [0] = length
  explicit Utf8Forms(const char16_t* upper) {
    for (int i = 0; i < 128; ++i) {
      std::string u;
      // An undefined byte decodes to U+FFFD, three bytes, rather than to a NUL.
      AppendUtf8(u, upper[i] == 0 ? 0xFFFD : upper[i]);
      bytes[i][0] = static_cast<char>(u.size());
      for (size_t k = 0; k < u.size(); ++k) bytes[i][k + 1] = u[k];
    }
  }
};

const Utf8Forms& Utf8FormsOf(CodePage page) {
  static const Utf8Forms k1251(tables::kCp1251);
  static const Utf8Forms k866(tables::kCp866);
  static const Utf8Forms kKoi(tables::kKoi8r);
  switch (page) {
    case CodePage::kCp866: return k866;
    case CodePage::kKoi8r: return kKoi;
    case CodePage::kCp1251: break;
  }
  return k1251;
}

// Starts as the identity, so digits, punctuation and bytes without a case pair map to themselves;
// then ASCII letters and the Cyrillic pairs are filled in both directions.
struct CaseTables {
  std::array<uint8_t, 256> lower{};
  std::array<uint8_t, 256> upper{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) lower[i] = upper[i] = static_cast<uint8_t>(i);
    for (int c = 'A'; c <= 'Z'; ++c) {
      lower[c] = static_cast<uint8_t>(c + 32);
      upper[c + 32] = static_cast<uint8_t>(c);
    }
    // Cyrillic capitals U+0400..U+042F pair with U+0450..U+045F and
    // U+0430..U+044F; Ґ U+0490 pairs with ґ U+0491.
    for (int b = 0x80; b < 0x100; ++b) {
      char16_t u = tables::kCp1251[b - 0x80];
      char16_t l = 0;
      // Example: U+0416 (byte 0xC6 in the tests) gets U+0436 by adding 0x20, then that code
      // point's byte becomes lower[0xC6].
      if (u >= 0x0400 && u <= 0x040F) l = u + 0x50;
      else if (u >= 0x0410 && u <= 0x042F) l = u + 0x20;
      else if (u == 0x0490) l = 0x0491;
      // Byte 0x98 and non-letters produce no partner and keep the identity mapping.
      if (l == 0) continue;
      int lb = UnicodeToByte(CodePage::kCp1251, l);
      // A lowercase form the page does not have leaves the capital unchanged.
      if (lb < 0) continue;
      lower[b] = static_cast<uint8_t>(lb);
      upper[lb] = static_cast<uint8_t>(b);
    }
  }
};

const CaseTables& Cases() {
  static const CaseTables tables;
  return tables;
}

}  // namespace

// Bytes below 0x80 are the same code point on all three pages.
char16_t ByteToUnicode(CodePage page, uint8_t byte) {
  if (byte < 0x80) return byte;
  return TableOf(page)[byte - 0x80];
}

// ASCII returns its own value; Windows-1251 uses the direct map, the other pages the linear
// reverse scan.
int UnicodeToByte(CodePage page, char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (page == CodePage::kCp1251) return Cp1251Map().Find(cp);
  return ReverseOf(page).Find(cp);
}

namespace {

// Decodes one code point at s[i] and advances i; a malformed sequence yields
// U+FFFD and advances by one byte.
inline char32_t NextCodePoint(std::string_view s, size_t& i) {
  // The caller must ensure i < s.size(); a lone continuation byte or a lead byte of 0xF8 and above
  // leaves len at 0 and so fails.
  uint8_t c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  // A sequence cut by the end of the input fails here before any byte past the end is read.
  bool ok = len > 0 && i + len <= s.size();
  for (int k = 1; ok && k < len; ++k) {
    uint8_t cc = static_cast<uint8_t>(s[i + k]);
    if ((cc & 0xC0) != 0x80) ok = false;
    else cp = (cp << 6) | (cc & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin[len] is read only when ok, where len is 2..4. Example: C0 AF decodes to 0x2F, below
  // kMin[2] = 0x80, so it fails; the next call then sees AF alone, giving the two U+FFFD of the
  // test.
  if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  // Advancing by one byte lets a following valid character (such as 'b' after a cut D0) be decoded
  // on its own.
  if (!ok) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string out;
  // Each code point consumes at least one byte, so the input size is an upper bound.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(NextCodePoint(s, i));
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Values that UTF-8 cannot carry are written as U+FFFD, three bytes.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Writes through an index into a presized buffer instead of appending, and trims to the bytes
// actually written at the end.
std::string ToUtf8(CodePage page, std::string_view bytes) {
  const Utf8Forms& forms = Utf8FormsOf(page);
  std::string out;
  out.resize(bytes.size() * 3);  // at most three bytes per character
  size_t n = 0;
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out[n++] = ch;
      continue;
    }
    const auto& f = forms.bytes[c - 0x80];
    for (int k = 1; k <= f[0]; ++k) out[n++] = f[k];
  }
  out.resize(n);
  return out;
}

// Only Windows-1251 gets the direct encoder; other pages go through UnicodeToByte and its linear
// scan.
std::string FromUtf8(CodePage page, std::string_view utf8, char replacement) {
  const Cp1251Encoder* fast = page == CodePage::kCp1251 ? &Cp1251Map() : nullptr;
  std::string out;
  // Every code point consumes at least one input byte and emits exactly one output byte.
  out.resize(utf8.size());  // never longer than its UTF-8 form
  size_t n = 0;
  for (size_t i = 0; i < utf8.size();) {
    // Runs of ASCII, the bulk of most texts, are copied eight bytes at once.
    uint64_t eight;
    // memcpy avoids unaligned reads; the mask is zero only when no byte has its top bit set. With
    // fewer than eight bytes left, or any non-ASCII byte, the loop falls through to one byte at a
    // time. Example: nine 'a' then D0 96 copies eight as a block, one singly, then encodes U+0416
    // as 0xC6.
    if (i + 8 <= utf8.size() && (std::memcpy(&eight, utf8.data() + i, 8), (eight & 0x8080808080808080ull) == 0)) {
      std::memcpy(out.data() + n, &eight, 8);
      n += 8;
      i += 8;
      continue;
    }
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = NextCodePoint(utf8, i);
    // U+FFFD from malformed input has no byte on these pages and therefore becomes the
    // replacement.
    int b = fast ? fast->Find(cp) : UnicodeToByte(page, cp);
    out[n++] = b < 0 ? replacement : static_cast<char>(b);
  }
  out.resize(n);
  return out;
}

// Goes through Unicode per byte, with no intermediate UTF-8 string; ASCII bytes are copied
// unchanged.
std::string Recode(CodePage from, CodePage to, std::string_view bytes, char replacement) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
      continue;
    }
    int b = UnicodeToByte(to, ByteToUnicode(from, c));
    out.push_back(b < 0 ? replacement : static_cast<char>(b));
  }
  return out;
}

// The first call builds the case tables; later calls are one array lookup.
uint8_t ToLower1251(uint8_t c) { return Cases().lower[c]; }
uint8_t ToUpper1251(uint8_t c) { return Cases().upper[c]; }

void ToLower1251InPlace(std::string& s) {
  const auto& t = Cases().lower;
  for (char& ch : s) ch = static_cast<char>(t[static_cast<uint8_t>(ch)]);
}

void ToUpper1251InPlace(std::string& s) {
  const auto& t = Cases().upper;
  for (char& ch : s) ch = static_cast<char>(t[static_cast<uint8_t>(ch)]);
}

std::string ToLower1251(std::string_view s) {
  std::string out(s);
  ToLower1251InPlace(out);
  return out;
}

// Compares lowercase forms byte by byte, so strings of different lengths never match. Ё and Е stay
// unequal because their lowercase bytes differ.
bool EqualsIgnoreCase1251(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& t = Cases().lower;
  for (size_t i = 0; i < a.size(); ++i)
    if (t[static_cast<uint8_t>(a[i])] != t[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

// Only the five ASCII values are matched, so bytes of multi-byte or non-ASCII characters are
// copied unchanged.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace qelix::text
