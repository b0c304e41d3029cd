// Writing a Word document's raw text as plain text.
//
// Cell ends become TAB (a cell end followed by a row end also LF), tabs stay,
// line, page and paragraph breaks become LF, the non-breaking hyphen "-" and
// the non-breaking space a blank; other control characters vanish. Fields
// (19 code 20 result 21) keep only their result followed by a blank, and an
// AUTONUM field writes its number (1, 2, ... per document) after the blank.
// Picture characters (1, 8) write what `marker` gives for their index in the
// raw text, " HLNK%08x " with the ordinal, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace qelix::word {

using PictureMarker = std::function<std::optional<uint32_t>(size_t textIndex)>;

// Writes into `out` and returns the number of bytes written; text that does
// not fit is cut. No NUL is added.
size_t WriteWordText(std::string_view raw, const PictureMarker& marker, std::span<char> out);

}  // namespace qelix::word
