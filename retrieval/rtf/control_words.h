// The control words the RTF reader acts on: destinations dropped with their
// group, words that produce text, and the picture properties.
#pragma once

#include <optional>
#include <string_view>

namespace qelix::rtf {

// True for the 33 destinations whose whole group is ignored.
bool IsIgnoredDestination(std::string_view word);

// The text a word writes ("\n" for paragraph-like breaks), or nullopt.
std::optional<std::string_view> TextOfWord(std::string_view word);

// Picture kinds named by the words inside a picture group.
enum class PictureKind { kNone = 0, kEmf = 2, kWmf = 3, kJpeg = 5, kPng = 6, kDib = 7 };

std::optional<PictureKind> PictureKindOfWord(std::string_view word);

}  // namespace qelix::rtf
