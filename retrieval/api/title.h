// A document title taken from the start of its text: from the first letter
// or digit on, at most limit - 1 bytes; runs of other bytes shrink to one
// blank, a repeated punctuation byte is kept once, and a line break ends
// the title once more than 45 bytes are collected (before that it joins
// lines with a blank).
#pragma once

#include <cstddef>
#include <string>

namespace qelix::draxil {

inline constexpr size_t kTitleLimit = 128;

std::string TitleFromText(const char* text, size_t length, size_t limit);

}  // namespace qelix::draxil
