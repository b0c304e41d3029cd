// Glyph names of font encodings ("fi", "quoteright", "afii10017",
// "uni0416") to Unicode, for the Differences arrays of simple fonts.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelix::pdf {

// The Unicode code point a glyph name stands for, or 0 when unknown. The
// accent glyphs ("acute", "dieresis", ...) give their combining marks.
uint32_t GlyphNameToUnicode(std::string_view name);

}  // namespace qelix::pdf
