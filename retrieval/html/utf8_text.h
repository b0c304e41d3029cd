// Pages and message parts written in UTF-8 (the usual encoding on this
// platform) are brought into the readers' single-byte Windows-1251 before
// conversion. A text counts as UTF-8 when it starts with the byte-order
// mark, or when it is strict UTF-8 with at least one character beyond
// ASCII; anything else keeps its bytes.
#pragma once

#include <cstddef>

namespace qelix::html {

// Converts `text` in place when it is UTF-8 and returns its new length
// (never longer); returns `length` unchanged otherwise. Characters that
// Windows-1251 lacks become "?".
size_t Utf8ToWindows1251InPlace(char* text, size_t length);

}  // namespace qelix::html
