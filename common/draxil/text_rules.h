// Text rules shared by the retrieval library and its readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelix::draxil {

// Byte limit of the "Name" member taken from a document's text.
inline constexpr size_t kTitleLimit = 128;

// A document title taken from the start of its text: from the first letter
// or digit on, at most limit - 1 bytes; runs of other bytes shrink to one
// blank, a repeated punctuation byte is kept once, and a line break ends
// the title once more than 45 bytes are collected (before that it joins
// lines with a blank). A NUL byte ends the text.
std::string TitleFromText(std::string_view text, size_t limit);

// Text stored as UTF-8 (the usual encoding on this platform) is brought
// into Windows-1251 in place. It counts as UTF-8 when it starts with the
// byte-order mark, or is strict UTF-8 with at least one character beyond
// ASCII; anything else keeps its bytes. Returns the new length (never
// longer); bytes after it are zeroed. Characters that Windows-1251 lacks
// become "?".
size_t Utf8TextToWindows1251(char* text, size_t length);

}  // namespace qelix::draxil
