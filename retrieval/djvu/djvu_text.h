// The hidden text layer of a DjVu file as paged Windows-1251 text.
//
// A single-page file is "AT&T" + FORM:DJVU; a bundled multi-page file is
// "AT&T" + FORM:DJVM holding one FORM:DJVU per page (other chunks, such as
// the directory, are skipped; an indirect document's index file holds no
// pages). A page's text is its first "TXTa" chunk, or "TXTz" compressed
// with BZZ: a 24-bit big-endian length, that many bytes of UTF-8 text, then
// the zones, which are not used. Every page, with text or without, is
// followed by "   PG'R%04X   " with its 0-based number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qelix::djvu {

// The pages' text with their markers, cut to `capacity` bytes; nullopt when
// `file` does not begin with "AT&T" and "FORM". A form of another type
// gives an empty text. NUL characters of the text become blanks.
std::optional<std::string> ExtractDjvuText(std::span<const uint8_t> file, size_t capacity);

}  // namespace qelix::djvu
