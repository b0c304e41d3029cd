/*
 * Builds a FontRecord from a font dictionary: its kind from /Subtype, a table from character codes
 * to text, and the glyph widths that place the text. The table starts from the built-in encoding
 * that /Encoding names, or from Unicode when the name is unknown and a ToUnicode CMap exists. It
 * is then filled in turn by the embedded program's own encoding (simple fonts without an encoding
 * name or a CMap), by /Differences, and by the ToUnicode CMap. Type0 fonts take widths from their
 * first descendant's DW and W; other fonts take them from /FirstChar and /Widths, scaled by
 * FontMatrix for Type 3, or from fixed advances guessed from /BaseFont. Every stream read goes
 * through PdfDocument::DecodeStream, so it counts against the document's decode budget.
 */
#include "retrieval/pdf/font.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "retrieval/pdf/document.h"
#include "retrieval/pdf/glyph_names.h"
#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/poppler_includes.h"

namespace qelix::pdf {
namespace {

// Caps the code for width tables, so a huge code in a font cannot grow the widths vector past
// 65536 entries.
constexpr size_t kMaxCode = 0xFFFF;

// Type1, MMType1 and TrueType are all handled as simple fonts; an empty subtype is kMissing and
// any name not listed is kOther.
FontKind KindOf(std::string_view subtype) {
  if (subtype.empty()) return FontKind::kMissing;
  if (subtype == "/Type0") return FontKind::kType0;
  if (subtype == "/TrueType" || subtype == "/Type1" || subtype == "/MMType1") return FontKind::kSimple;
  if (subtype == "/Type2") return FontKind::kType2;
  if (subtype == "/Type3") return FontKind::kType3;
  return FontKind::kOther;
}

// The encoding an /Encoding name selects, with the table it brings
// (none for names this reader does not know).
EncodingKind EncodingOf(std::string_view name, std::optional<CodeBase>& table) {
  struct Known {
    std::string_view name;
    EncodingKind kind;
    CodeBase table;
  };
  // PDFDoc and MacExpert carry kNothing, for which BuiltinGlyph gives empty text. The Identity
  // encodings carry the Standard table.
  static constexpr Known kKnown[] = {
      {"/WinAnsiEncoding", EncodingKind::kWinAnsi, CodeBase::kWinAnsi},
      {"/PDFDocEncoding", EncodingKind::kPdfDoc, CodeBase::kNothing},
      {"/MacRomanEncoding", EncodingKind::kMacRoman, CodeBase::kMacRoman},
      {"/MacExpertEncoding", EncodingKind::kMacExpert, CodeBase::kNothing},
      {"/Identity-H", EncodingKind::kIdentity, CodeBase::kStandard},
      {"/Identity-V", EncodingKind::kIdentity, CodeBase::kStandard},
  };
  for (const Known& k : kKnown) {
    if (name == k.name) {
      table = k.table;
      return k.kind;
    }
  }
  // An unknown or empty name clears `table`, so the caller's value_or fallback decides the base.
  // The kind is kNone for an empty name and kOther otherwise.
  table.reset();
  return name.empty() ? EncodingKind::kNone : EncodingKind::kOther;
}

// New slots are filled with -1, which Width() treats as "no width" and answers with default_width;
// codes above kMaxCode are ignored.
void SetWidth(FontRecord& font, size_t code, double width) {
  if (code > kMaxCode) return;
  if (font.widths.size() <= code) font.widths.resize(code + 1, -1.0f);
  font.widths[code] = static_cast<float>(width);
}

// A CID font's W array: "c [w1 w2 ...]" and "c_first c_last w" entries.
void ReadCidWidths(std::string_view w, FontRecord& font) {
  // Example: "[1 [500 600] 10 20 300]" sets code 1 to 500 and code 2 to 600, then codes 10 through
  // 20 to 300.
  Lexer lexer(w);
  Token t = lexer.Next();
  if (t.kind == TokenKind::kArrayOpen) t = lexer.Next();
  while (t.kind == TokenKind::kNumber) {
    double first = t.number;
    Token next = lexer.Next();
    // Parsing stops at the first malformed entry and leaves the rest of the array unread.
    if (first < 0 || first > kMaxCode) break;
    if (next.kind == TokenKind::kArrayOpen) {
      size_t code = static_cast<size_t>(first);
      for (Token v = lexer.Next(); v.kind == TokenKind::kNumber; v = lexer.Next()) SetWidth(font, code++, v.number);
      t = lexer.Next();
    } else if (next.kind == TokenKind::kNumber) {
      Token width = lexer.Next();
      // A range without a numeric width, or whose last code is below its first, ends parsing.
      if (width.kind != TokenKind::kNumber || next.number < first) break;
      // Clipping the last code to kMaxCode bounds the loop below; the check above keeps first at
      // zero or more, so the casts never see a negative value.
      double last = next.number > kMaxCode ? kMaxCode : next.number;
      for (size_t code = static_cast<size_t>(first); code <= static_cast<size_t>(last); ++code) {
        SetWidth(font, code, width.number);
      }
      t = lexer.Next();
    } else {
      break;
    }
  }
}

// Whether a glyph name only restates its code, as the bitmap (Type 3)
// fonts of typesetters name their glyphs: "a65" or "g65" at code 65.
bool NameRestatesCode(std::string_view name, int64_t code) {
  // Examples: "a65" and "g065" at code 65 are true. "65" is false because it has no prefix before
  // the digits, and "uni0041" is false because it has more than three digits.
  size_t digits = name.find_first_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || digits > 3 || name.size() - digits > 3) return false;
  int64_t number = 0;
  for (char c : name.substr(digits)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number == code;
}

// A Differences array: "code /name /name ... code /name ...". Codes whose
// glyph name is known get that glyph's text. In Type 3 fonts, a name that
// only restates its code leaves the code itself as the best word on the
// letter: it is read as a single-byte code of the system's code page (the
// WinAnsi table, whose upper half is the Windows-1251 letters).
void ApplyDifferences(std::string_view differences, bool type3, CodeTable& table) {
  // Each name takes the current code, and the code then advances. "[32 /space /a 65 /A]" sets
  // codes 32, 33 and 65. A number outside 0-255 sets the code to -1, so the names after it are
  // skipped until the next valid number.
  Lexer lexer(differences);
  int64_t code = -1;
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd; t = lexer.Next()) {
    if (t.kind == TokenKind::kNumber) {
      code = t.number >= 0 && t.number <= 255 ? static_cast<int64_t>(t.number) : -1;
    } else if (t.kind == TokenKind::kName && code >= 0 && code <= 255) {
      if (type3 && NameRestatesCode(t.text, code)) {
        table.Set(static_cast<uint32_t>(code), BuiltinGlyph(CodeBase::kWinAnsi, static_cast<uint32_t>(code)));
      } else if (uint32_t unicode = GlyphNameToUnicode(t.text)) {
        table.Set(static_cast<uint32_t>(code), UnicodeToText(unicode));
      }
      ++code;
    }
  }
}

// A name that GlyphNameToUnicode cannot resolve (it returns 0) leaves the table unchanged.
void SetGlyph(CodeTable& table, uint32_t code, std::string_view glyph_name) {
  if (uint32_t unicode = GlyphNameToUnicode(glyph_name)) table.Set(code, UnicodeToText(unicode));
}

// The built-in encoding of an embedded compact (CFF) font program, read
// by poppler's font file parser.
void ApplyCompactFontEncoding(PdfDocument& document, int program, CodeTable& table) {
  // The FoFi parser takes an int length, so programs larger than INT32_MAX are not parsed.
  std::string data = document.DecodeStream(program);
  if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) return;
  std::unique_ptr<FoFiType1C> font(
      FoFiType1C::make(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())));
  if (!font) return;
  // Entries of the encoding array that are null are skipped by the loop below.
  char** names = font->getEncoding();
  if (!names) return;
  for (uint32_t code = 0; code < 256; ++code) {
    if (names[code]) SetGlyph(table, code, names[code]);
  }
}

// The built-in encoding of an embedded font program: for Type1, the
// "dup <code> /<name> put" lines of its clear-text part.
void ApplyBuiltinEncoding(PdfDocument& document, int descriptor, CodeTable& table) {
  // A FontFile3 of subtype Type1C is preferred; only when there is none is a Type1 FontFile read.
  int compact = document.objects().ObjectOf(document.Lookup(descriptor, "FontFile3"));
  if (compact >= 0 && document.objects().Is(compact, "Subtype", "/Type1C")) {
    ApplyCompactFontEncoding(document, compact, table);
    return;
  }
  int program = document.objects().ObjectOf(document.Lookup(descriptor, "FontFile"));
  if (program < 0) return;
  std::string data = document.DecodeStream(program);
  double clear_length = 0;
  // Length1 is the length of the clear-text part. The data is cut there, and again at "eexec", so
  // the encrypted part is never lexed.
  if (document.objects().NumberOf(document.Lookup(program, "Length1"), clear_length) && clear_length > 0 &&
      clear_length < static_cast<double>(data.size())) {
    data.resize(static_cast<size_t>(clear_length));
  }
  size_t eexec = data.find("eexec");
  if (eexec != std::string::npos) data.resize(eexec);
  Lexer lexer(data);
  // A window of four tokens slides over the text, so "dup 65 /A put" sets code 65; with fewer than
  // four tokens the loop does not run.
  Token a = lexer.Next(), b = lexer.Next(), c = lexer.Next();
  for (Token d = lexer.Next(); d.kind != TokenKind::kEnd; a = b, b = c, c = d, d = lexer.Next()) {
    if (a.kind == TokenKind::kKeyword && a.text == "dup" && b.kind == TokenKind::kNumber && b.number >= 0 &&
        b.number <= 255 && c.kind == TokenKind::kName && d.kind == TokenKind::kKeyword && d.text == "put") {
      SetGlyph(table, static_cast<uint32_t>(b.number), c.text);
    }
  }
}

// Widths for a simple font that lists none: fixed advances standing in for
// the metrics of the named system font.
void SystemFontWidths(std::string_view base_font, FontRecord& font) {
  // Codes 1-255 get the advance (600 for names containing "Courier" or "Mono", 500 otherwise);
  // code 0 falls back to default_width.
  const bool fixed_pitch = base_font.find("Courier") != std::string_view::npos ||
                           base_font.find("Mono") != std::string_view::npos;
  font.first_code = 1;
  font.widths.assign(255, fixed_pitch ? 600.0f : 500.0f);
}

}  // namespace

// Example: with first_code 32, code 65 reads widths[33], and code 31 or a -1 entry gives
// default_width. Checking code >= first_code first keeps the unsigned subtraction from wrapping.
double FontRecord::Width(uint32_t code) const {
  if (code >= first_code && code - first_code < widths.size() && widths[code - first_code] >= 0) {
    return widths[code - first_code];
  }
  return default_width;
}

std::unique_ptr<FontRecord> BuildFont(PdfDocument& document, int object) {
  const ObjectTable& objects = document.objects();
  auto font = std::make_unique<FontRecord>();
  font->object = object;
  font->kind = KindOf(objects.TextOf(document.Lookup(object, "Subtype")));
  const bool type0 = font->kind == FontKind::kType0;

  // A font without /Encoding keeps the Standard table; EncodingOf may change it or clear it.
  std::optional<CodeBase> table = CodeBase::kStandard;
  font->encoding = type0 ? EncodingKind::kIdentity : EncodingKind::kNone;
  std::string_view differences;
  // A simple font with no /Encoding, or with an encoding dictionary that names no /BaseEncoding,
  // keeps the program's built-in encoding.
  bool builtin_encoding = font->kind == FontKind::kSimple;  // until an encoding name says otherwise
  if (const Value* encoding = document.Lookup(object, "Encoding")) {
    int dictionary = objects.ObjectOf(encoding);
    bool is_dictionary = dictionary >= 0 && objects.at(dictionary).has_dictionary;
    std::string_view name =
        is_dictionary ? objects.TextOf(document.Lookup(dictionary, "BaseEncoding")) : objects.TextOf(encoding);
    // For Type0, an /Encoding that yields no name (such as a stream without /BaseEncoding) leaves
    // the kind Identity and the table Standard.
    if (!type0 || !name.empty()) font->encoding = EncodingOf(name, table);
    if (!name.empty()) builtin_encoding = false;
    if (is_dictionary && !type0) differences = objects.TextOf(document.Lookup(dictionary, "Differences"));
  }

  int to_unicode = objects.ObjectOf(document.Lookup(object, "ToUnicode"));
  std::string cmap = to_unicode >= 0 ? document.DecodeStream(to_unicode) : std::string();
  font->has_to_unicode = !cmap.empty();
  // The fallback applies only when EncodingOf cleared the table. For example, an unknown /Encoding
  // name with a ToUnicode CMap gives kUnicode, while a font with no /Encoding stays Standard even
  // with a CMap.
  font->codes = CodeTable(table.value_or(font->has_to_unicode ? CodeBase::kUnicode : CodeBase::kStandard));
  int descriptor = objects.ObjectOf(document.Lookup(object, "FontDescriptor"));
  // The program's own encoding is read only when no CMap gives the text, since reading it means
  // decoding the font program.
  if (builtin_encoding && !font->has_to_unicode) ApplyBuiltinEncoding(document, descriptor, font->codes);
  ApplyDifferences(differences, font->kind == FontKind::kType3, font->codes);
  if (font->has_to_unicode) ApplyToUnicode(cmap, font->codes);

  double number = 0;
  if (type0) {
    // /DescendantFonts is normally an array holding a reference; otherwise its value is taken as
    // the object itself. Only the first descendant is used.
    std::vector<int> descendants = objects.References(objects.TextOf(document.Lookup(object, "DescendantFonts")));
    int descendant = descendants.empty() ? objects.ObjectOf(document.Lookup(object, "DescendantFonts")) : descendants[0];
    if (descendant >= 0 && objects.at(descendant).has_dictionary) {
      if (objects.NumberOf(document.Lookup(descendant, "DW"), number)) font->default_width = number;
      ReadCidWidths(objects.TextOf(document.Lookup(descendant, "W")), *font);
    }
    return font;
  }

  // The descriptor's MissingWidth sets the fallback before /Widths is read, so codes outside the
  // array still get it.
  if (objects.NumberOf(document.Lookup(descriptor, "MissingWidth"), number)) font->default_width = number;
  std::string_view widths = objects.TextOf(document.Lookup(object, "Widths"));
  // Without /Widths, fixed advances are guessed only when /BaseFont is present; otherwise every
  // code takes default_width.
  if (widths.empty()) {
    std::string_view base_font = objects.TextOf(document.Lookup(object, "BaseFont"));
    if (!base_font.empty()) SystemFontWidths(base_font, *font);
    return font;
  }
  // Without /LastChar, widths are kept up to kMaxCode.
  double first = 0, last = kMaxCode;
  objects.NumberOf(document.Lookup(object, "FirstChar"), first);
  objects.NumberOf(document.Lookup(object, "LastChar"), last);
  // An out-of-range /FirstChar leaves the font with default_width for every code.
  if (first < 0 || first > kMaxCode) return font;
  font->first_code = static_cast<uint32_t>(first);
  // Type 3 widths are in glyph space, which FontMatrix maps to text space.
  double scale = 1;
  if (font->kind == FontKind::kType3) {
    Lexer matrix(objects.TextOf(document.Lookup(object, "FontMatrix")));
    Token t = matrix.Next();
    if (t.kind == TokenKind::kArrayOpen) t = matrix.Next();
    // The first FontMatrix entry sets the scale: [0.001 0 0 0.001 0 0] gives 1, and [0.01 ...]
    // gives 10, so a width of 50 becomes 500.
    if (t.kind == TokenKind::kNumber && std::isfinite(t.number) && t.number != 0) scale = std::fabs(t.number) * 1000;
  }
  Lexer lexer(widths);
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd; t = lexer.Next()) {
    if (t.kind == TokenKind::kArrayOpen) continue;
    // At most LastChar - FirstChar + 1 widths are kept: FirstChar 32 and LastChar 34 keep three. A
    // closing bracket or any other non-number ends the loop.
    if (t.kind != TokenKind::kNumber || font->first_code + font->widths.size() > last) break;
    if (font->first_code + font->widths.size() > kMaxCode) break;
    font->widths.push_back(static_cast<float>(t.number * scale));
  }
  return font;
}

}  // namespace qelix::pdf
