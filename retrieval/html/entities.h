// The character entities the HTML conversion understands.
//
// An entity is recognised by comparing the text at "&" case-insensitively
// with each name of a fixed 29-row table, in table order, as a prefix:
// the first matching row wins ("&ltimes" reads as "&lt"). Every other
// entity, numeric references included, stands for nothing.
#pragma once

#include <string_view>

namespace qelix::html {

// The Windows-1251 text an entity stands for: "" for an unknown entity,
// " " for the blank-like ones. `text` starts at the "&".
std::string_view EntityText(std::string_view text);

}  // namespace qelix::html
