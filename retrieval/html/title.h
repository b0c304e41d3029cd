// The title rule: a short one-line name made from the start of a text.
//
// Skips to the first letter or digit, then copies letters and digits,
// keeps other printable bytes unless they repeat the byte just copied,
// turns every other byte into a single blank, and treats CR/LF as a blank
// until more than 45 bytes are collected, after which a line break ends the
// title. The result holds at most `limit` - 1 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelix::html {

std::string TitleFromText(std::string_view text, size_t limit);

}  // namespace qelix::html
