// The document title taken from the start of a text (the common title rule
// of the retrieval library, here with the reader's own limit).
//
// From the first letter or digit on, at most `limit` - 1 bytes: letters and
// digits as they are, other printable bytes unless they repeat the byte
// just copied, every other byte as one blank (never two in a row); a line
// break counts as a blank until more than 45 bytes are collected and ends
// the title after that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelix::pdf {

std::string TitleFromText(std::string_view text, size_t limit);

}  // namespace qelix::pdf
