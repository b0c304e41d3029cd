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

struct GlyphText {
  uint8_t length = 0;  // 0..3
  char bytes[3] = {};

  std::string_view view() const { return {bytes, length}; }
  bool IsBlank() const { return length == 1 && bytes[0] == ' '; }
};

// Appends `more` to `text`, dropping what does not fit in three bytes.
void AppendGlyphText(GlyphText& text, GlyphText more);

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
