// Glyph code -> Windows-1251 text tables of the PDF fonts.
//
// A CodeTable answers the text (0 to 3 bytes) of every code 0..65535. It
// starts from a base (one of the built-in encodings, or the Unicode-to-text
// table applied to the code itself) and holds the entries a ToUnicode map
// set on top of it, stored in 256-entry pages allocated on demand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qelix::pdf {

// Accents that fonts draw as glyphs of their own. They give no text: the
// letter they stand on is kept, or becomes the Windows-1251 letter that
// has the accent built in.
enum class Accent : uint8_t { kNone, kAcute, kDieresis, kBreve, kOther };

struct GlyphText {
  uint8_t length = 0;  // 0..3
  char bytes[3] = {};
  Accent accent = Accent::kNone;  // set only on a glyph without text

  std::string_view view() const { return {bytes, length}; }
  bool IsBlank() const { return length == 1 && bytes[0] == ' '; }
  bool IsAccent() const { return accent != Accent::kNone; }
};

// Appends `more` to `text`, dropping what does not fit in three bytes; an
// accent is put on the last letter of `text`.
void AppendGlyphText(GlyphText& text, GlyphText more);

// The Windows-1251 letter `letter` with `accent` on it (ё, й, ў, ї, ѓ, ќ
// and their capitals); `letter` itself when there is none.
uint8_t ComposeAccent(uint8_t letter, Accent accent);

enum class CodeBase : uint8_t {
  kStandard,  // fonts without encoding, Identity-H/V
  kWinAnsi,
  kMacRoman,
  kNothing,   // PDFDocEncoding, MacExpertEncoding: every code gives nothing
  kUnicode,   // the code is a Unicode code point (base of ToUnicode maps)
};

// Text of a code 0..255 in a built-in encoding (kStandard, kWinAnsi,
// kMacRoman); codes from 256 on give nothing.
GlyphText BuiltinGlyph(CodeBase base, uint32_t code);

// The Unicode-to-text table: Windows-1251 text for a UTF-16 code unit.
// Characters that Windows-1251 holds give their own byte; Latin letters
// with diacritics give the bare letter; accents give an accent.
GlyphText UnicodeToText(uint32_t code_point);

class CodeTable {
 public:
  explicit CodeTable(CodeBase base = CodeBase::kStandard) : base_(base) {}

  GlyphText Text(uint32_t code) const;
  void Set(uint32_t code, GlyphText text);  // codes above 0xFFFF are ignored

 private:
  struct Entry {
    bool set = false;
    GlyphText text;
  };
  using Page = std::array<Entry, 256>;

  CodeBase base_;
  std::array<std::unique_ptr<Page>, 256> pages_;
};

}  // namespace qelix::pdf
