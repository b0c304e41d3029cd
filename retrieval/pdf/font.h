// Font records: how the glyph codes of one PDF font become Windows-1251
// text, and how wide each glyph is.
//
// The code table comes from the font's encoding name (standard, WinAnsi,
// MacRoman; Identity-H/V read through the standard table), overlaid by the
// known glyph names of an embedded Type1 program's own encoding (when the
// font names none and has no ToUnicode map), of its Differences array, and
// then by its ToUnicode map when it has one. Type 3 glyph names that only
// restate their code ("a65") leave the code read as a Windows-1251 byte,
// and Type 3 widths are scaled by the font matrix. Type0 fonts take
// two-byte codes; every other font one byte per code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "retrieval/pdf/code_table.h"

namespace qelix::pdf {

class PdfDocument;

enum class EncodingKind : uint8_t {
  kNone = 0,
  kWinAnsi = 1,
  kPdfDoc = 2,
  kMacRoman = 3,
  kMacExpert = 4,
  kIdentity = 5,  // Identity-H or Identity-V; also where Type0 fonts start
  kOther = 255,
};

enum class FontKind : uint8_t {
  kType0 = 0,
  kSimple = 1,  // TrueType, Type1, MMType1
  kType2 = 2,
  kType3 = 3,
  kMissing = 4,  // no Subtype
  kOther = 255,
};

struct FontRecord {
  int object = -1;
  EncodingKind encoding = EncodingKind::kNone;
  FontKind kind = FontKind::kMissing;
  bool has_to_unicode = false;
  CodeTable codes{CodeBase::kStandard};
  double default_width = 1000;
  uint32_t first_code = 0;
  std::vector<float> widths;  // for codes first_code...; negative: not given

  bool TwoByteCodes() const { return kind == FontKind::kType0; }
  GlyphText Text(uint32_t code) const { return codes.Text(code); }
  // Width in thousandths of the font size.
  double Width(uint32_t code) const;
};

// Builds the record of the font dictionary `object`.
std::unique_ptr<FontRecord> BuildFont(PdfDocument& document, int object);

// Applies the bfchar and bfrange blocks of a ToUnicode CMap to `table`.
void ApplyToUnicode(std::string_view cmap, CodeTable& table);

}  // namespace qelix::pdf
