// The built-in font encodings and the Unicode-to-text table, as Windows-1251
// text per code.
#include <array>
#include <initializer_list>
#include <string_view>

#include "common/text/text.h"
#include "retrieval/pdf/code_table.h"

namespace qelix::pdf {
namespace {

using Table = std::array<GlyphText, 256>;

// Keeps at most three bytes and drops the rest, so "ffi" and "1/4" fit whole; a longer string
// would be cut to its first three bytes.
GlyphText Text(std::string_view s) {
  GlyphText t;
  for (char c : s) {
    if (t.length < 3) t.bytes[t.length++] = c;
  }
  return t;
}

// The int is narrowed to char, so codes 0x80-0xFF keep their bit pattern as one code-page byte.
GlyphText Byte(int b) {
  GlyphText t;
  t.length = 1;
  t.bytes[0] = static_cast<char>(b);
  return t;
}

// The accent of a spacing accent or a combining mark.
Accent AccentOf(uint32_t u) {
  // A spacing accent and its combining counterpart give the same Accent. Any other code in the
  // combining block U+0300-U+036F falls to kOther, and everything else gives kNone, which
  // UnicodeToText reads as "not an accent".
  switch (u) {
    case 0xB4: case 0x2CA: case 0x301: return Accent::kAcute;
    case 0xA8: case 0x308: return Accent::kDieresis;
    case 0x2D8: case 0x306: return Accent::kBreve;
    case 0xAF: case 0xB8: case 0x2C6: case 0x2C7: case 0x2C9: case 0x2CB: case 0x2D9: case 0x2DA: case 0x2DB:
      return Accent::kOther;
    default: return u >= 0x300 && u <= 0x36F ? Accent::kOther : Accent::kNone;
  }
}

// Latin letters with diacritics (U+00C0-U+017F), which Windows-1251 lacks,
// as their bare letters.
GlyphText LatinLetterBase(uint32_t u) {
  // Three rows of 64 characters, one per code from U+00C0 to U+017F, indexed by u - 0xC0: U+00C0
  // is index 0 and U+017F is index 191.
  static constexpr std::string_view kBase =
      "AAAAAA*CEEEEIIIIDNOOOOO OUUUUYT*aaaaaa*ceeeeiiiidnooooo ouuuuyty"
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"
      "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
  // Letters whose bare form is two letters are caught here, before the one-character table.
  switch (u) {
    case 0xC6: return Text("AE");
    case 0xDF: return Text("ss");
    case 0xE6: return Text("ae");
    case 0x132: return Text("IJ");
    case 0x133: return Text("ij");
    case 0x152: return Text("OE");
    case 0x153: return Text("oe");
    // Callers must keep u within U+00C0-U+017F; any other value indexes past kBase.
    default: return Byte(kBase[u - 0xC0]);
  }
}

// Codes 0x00-0x1F give a blank, 0x20-0x7E themselves, the rest `upper`
// (the byte itself when `upper` < 0).
Table BaseTable(int upper) {
  // For example, BaseTable(' ') maps 0x41 to 'A', 0x0A to a blank and 0xC8 to a blank, while
  // BaseTable(-1) keeps 0xC8 as the byte 0xC8.
  Table t;
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20) {
      t[c] = Byte(' ');
    } else if (c < 0x7F || upper < 0) {
      t[c] = Byte(c);
    } else {
      t[c] = Byte(upper);
    }
  }
  return t;
}

// An inclusive range of codes that all receive the same text.
struct Rule {
  int first;
  int last;
  GlyphText text;
};

// Rules are applied in list order, so a later rule overwrites an earlier one for the same code.
void Apply(Table& t, std::initializer_list<Rule> rules) {
  for (const Rule& r : rules) {
    for (int c = r.first; c <= r.last; ++c) t[c] = r.text;
  }
}

// The int overload takes a single byte; a char literal such as ' ' also resolves here by
// promotion.
Rule One(int code, GlyphText text) { return {code, code, text}; }
Rule One(int code, int byte) { return {code, code, Byte(byte)}; }
Rule One(int code, const char* s) { return {code, code, Text(s)}; }
Rule Span(int first, int last, int byte) { return {first, last, Byte(byte)}; }

const GlyphText kQuoteBlank = Text("\" ");

// The base maps every code from 0x7F upward to a blank, so any upper code that no rule names stays
// a blank.
Table MakeStandard() {
  Table t = BaseTable(' ');
  Apply(t, {One(0x22, kQuoteBlank), One(0x60, 0x27), Span(0x7F, 0xA0, ' '),
            One(0xA1, 0xB3), One(0xA2, "c"), One(0xA3, "_"), One(0xA4, "/"), One(0xA5, 0x8F),
            One(0xA6, "_f"), One(0xA7, 0xA7), One(0xA8, 0xA4), One(0xA9, 0x27), One(0xAA, kQuoteBlank),
            One(0xAB, 0xAB), One(0xAC, "<"), One(0xAD, ">"), One(0xAE, "fi"), One(0xAF, "fl"),
            One(0xB0, ' '), One(0xB1, "-"), One(0xB2, 0x86), One(0xB3, 0x87), One(0xB4, "."),
            One(0xB5, ' '), One(0xB6, 0xA7), One(0xB7, 0x95), One(0xB8, ","), One(0xB9, 0x84),
            One(0xBA, kQuoteBlank), One(0xBB, 0xBB), One(0xBC, 0x85), One(0xBD, 0x89), One(0xBE, ' '),
            One(0xBF, "?"), One(0xC0, ' '), One(0xC1, 0x60), One(0xC2, "a"), One(0xC3, "^"),
            One(0xC4, "~"), One(0xC5, "-"), One(0xC6, ' '), One(0xC7, 0xB7), One(0xC8, 0x94),
            One(0xC9, ' '), One(0xCA, 0xB0), One(0xCB, 0x82), One(0xCC, ' '), One(0xCD, 0x94),
            One(0xCE, 0x95), One(0xCF, 0xA2), One(0xD0, 0x97), Span(0xD1, 0xE0, ' '), One(0xE1, "AE"),
            Span(0xE2, 0xE8, ' '), One(0xE9, "O"), One(0xEA, "OE"), One(0xEB, 0xB0), Span(0xEC, 0xF0, ' '),
            One(0xF1, "ae"), Span(0xF2, 0xF4, ' '), One(0xF5, 0xB7), Span(0xF6, 0xF8, ' '), One(0xF9, "o"),
            One(0xFA, "oe"), One(0xFB, "b"), Span(0xFC, 0xFF, ' ')});
  return t;
}

// The base keeps every byte as itself, so upper codes that no rule names pass through unchanged as
// code-page bytes.
Table MakeWinAnsi() {
  Table t = BaseTable(-1);
  Apply(t, {One(0x22, kQuoteBlank), One(0x7F, ' '), One(0x80, 0x88), One(0x81, ' '), One(0x82, ","),
            One(0x83, "_f"), One(0x88, "^"), One(0x8A, "S"), One(0x8B, "<"), One(0x8C, "OE"),
            One(0x8D, ' '), One(0x8E, "Z"), One(0x8F, ' '), One(0x90, ' '), One(0x91, 0x27),
            One(0x92, 0x27), One(0x93, kQuoteBlank), One(0x94, kQuoteBlank), One(0x96, "-"),
            One(0x98, "~"), One(0x9A, "s"), One(0x9B, ">"), One(0x9C, "oe"), One(0x9D, ' '),
            One(0x9E, "z"), One(0x9F, "Y"), One(0xA0, 0xB3), One(0xA1, 0xB3), One(0xA2, "c"),
            One(0xA3, "_"), One(0xA5, 0x8F), One(0xA6, 0xB3), One(0xA8, 0x94), One(0xAA, ' '),
            One(0xAD, 0xAE), One(0xAE, "-"), One(0xAF, 0xB0), One(0xB2, "2"), One(0xB3, "3"),
            One(0xB4, "a"), One(0xB6, 0xA7), One(0xB7, "."), One(0xB8, 0x82), One(0xB9, "1"),
            One(0xBA, 0xB0), One(0xBC, "1/4"), One(0xBD, "1/2"), One(0xBE, "3/4"), One(0xBF, "?")});
  return t;
}

// Same pass-through base as WinAnsi, with rules covering most of the upper half.
Table MakeMacRoman() {
  Table t = BaseTable(-1);
  Apply(t, {One(0x7F, ' '), One(0x80, "A"), One(0x81, "A"), One(0x82, "C"), One(0x83, "E"),
            One(0x84, "N"), One(0x85, "O"), One(0x86, "U"), Span(0x87, 0x8C, 'a'), One(0x8D, "c"),
            Span(0x8E, 0x91, 'e'), Span(0x92, 0x94, 'i'), One(0x95, 0xBF), One(0x96, "n"),
            Span(0x97, 0x9B, 'o'), Span(0x9C, 0x9F, 'u'), One(0xA0, 0x86), One(0xA1, 0xB0), One(0xA2, "c"),
            One(0xA3, "_"), One(0xA4, 0xA7), One(0xA5, 0x95), One(0xA6, 0xA7), One(0xA7, "b"),
            One(0xA8, 0xAE), One(0xAA, 0x99), One(0xAB, "a"), One(0xAC, 0x94), One(0xAD, "AE"),
            One(0xAE, "O"), One(0xAF, ' '), One(0xB0, ' '), One(0xB2, ' '), One(0xB3, ' '),
            One(0xB4, 0x8F), Span(0xB6, 0xBB, ' '), One(0xBC, 0xB0), One(0xBD, ' '), One(0xBE, "ae"),
            One(0xBF, "o"), One(0xC0, "?"), One(0xC1, 0xB3), One(0xC2, 0xAC), One(0xC3, ' '),
            One(0xC4, "_f"), One(0xC5, ' '), One(0xC6, ' '), One(0xC7, 0xAB), One(0xC8, 0xBB),
            One(0xC9, 0x85), One(0xCA, ' '), One(0xCB, "A"), One(0xCC, "A"), One(0xCD, "O"),
            One(0xCE, "OE"), One(0xCF, "oe"), One(0xD0, "-"), One(0xD1, 0x97), One(0xD2, 0x22),
            One(0xD3, 0x22), One(0xD4, 0x27), One(0xD5, 0x27), One(0xD6, "/"), One(0xD7, ' '),
            One(0xD8, "y"), One(0xD9, "Y"), One(0xDA, "/"), One(0xDB, 0xA4), One(0xDC, "<"),
            One(0xDD, ">"), One(0xDE, "fi"), One(0xDF, "fl"), One(0xE0, 0x87), One(0xE1, "."),
            One(0xE2, ","), One(0xE3, 0x84), One(0xE4, 0x89), One(0xE5, "A"), One(0xE6, "E"),
            One(0xE7, "A"), One(0xE8, "E"), One(0xE9, "E"), Span(0xEA, 0xED, 'I'), One(0xEE, "O"),
            One(0xEF, "O"), One(0xF0, ' '), One(0xF1, "O"), Span(0xF2, 0xF4, 'U'), One(0xF5, 0xB7),
            One(0xF6, "^"), One(0xF7, "~"), One(0xF8, "-"), One(0xF9, ' '), One(0xFA, 0xB7),
            One(0xFB, 0xB0), One(0xFC, 0x82), One(0xFD, 0x94), One(0xFE, 0x95), One(0xFF, 0xA2)});
  return t;
}

// These are built during static initialization and use kQuoteBlank, which is set up earlier in
// this file; moving it below them would read it before it is set.
const Table kStandard = MakeStandard();
const Table kWinAnsi = MakeWinAnsi();
const Table kMacRoman = MakeMacRoman();

}  // namespace

// A code above 0xFF gives empty text for every base, including kUnicode, because of the check
// before the switch.
GlyphText BuiltinGlyph(CodeBase base, uint32_t code) {
  if (code > 0xFF) return {};
  switch (base) {
    case CodeBase::kStandard: return kStandard[code];
    case CodeBase::kWinAnsi: return kWinAnsi[code];
    case CodeBase::kMacRoman: return kMacRoman[code];
    case CodeBase::kUnicode: return UnicodeToText(code);
    case CodeBase::kNothing: break;
  }
  return {};
}

// The checks run in order: zero, ASCII, accents, special signs and ligatures, the code page, Latin
// bases, then a blank for anything else up to U+2045.
GlyphText UnicodeToText(uint32_t u) {
  if (u == 0) return {};
  if (u < 0x80) return Byte(static_cast<int>(u));
  // This comes before the code-page lookup, so an accent code yields a mark with no text even if
  // the code page has a byte for it.
  if (Accent accent = AccentOf(u); accent != Accent::kNone) {
    GlyphText t;
    t.accent = accent;
    return t;
  }
  switch (u) {
    case 0x2032: return Byte('\'');
    case 0x2033: return Byte('"');
    case 0x2039: return Byte('<');
    case 0x203A: return Byte('>');
    case 0x203C: return Text("!!");
    case 0x203E: return Byte('-');
    case 0x2044: return Byte('/');
    // The signs that typewriter fonts draw for a space in listings.
    case 0x2422: case 0x2423: return Byte(' ');
    // Latin ligatures spelt out; without them "find" would index as "nd".
    case 0xFB00: return Text("ff");
    // The private-use codes in these cases get the same text as the standard ligatures.
    case 0xFB01: case 0xF001: return Text("fi");
    case 0xFB02: case 0xF002: return Text("fl");
    case 0xFB03: return Text("ffi");
    case 0xFB04: return Text("ffl");
    case 0xF004: case 0xF005: return Byte(',');
    default: break;
  }
  // Every Cyrillic letter and typographic sign of the code page keeps its
  // byte; a blank in their place would cut Ukrainian or Serbian words.
  if (int byte = text::UnicodeToByte(text::CodePage::kCp1251, u); byte >= 0) return Byte(byte);
  // A Latin letter that the code page lacks reaches the bare-letter table only here, after the
  // code-page lookup.
  if (u >= 0xC0 && u <= 0x17F) return LatinLetterBase(u);
  // U+02DC and U+02DD are not listed in AccentOf and lie outside the combining block, so they give
  // visible text rather than an accent.
  if (u == 0x2DC) return Byte('~');
  if (u == 0x2DD) return Byte('"');
  // Every remaining code up to U+2045 becomes a blank, which separates words.
  if (u <= 0x2045) return Byte(' ');
  // Codes above U+2045 that no case above matched give empty text.
  return {};
}

}  // namespace qelix::pdf
