/*
 * Builds a title in one pass over the text, sorting each byte into letter, printable mark or
 * anything else, with the title's own last byte deciding whether a mark or blank is added.
 */
#include "retrieval/html/title.h"

#include <cstdint>

namespace qelix::html {
namespace {

// Besides ASCII letters and digits, every byte from 0xC0 up and the bytes 0xA8 and 0xB8 count as
// letters.
bool IsTitleLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8;
}

}  // namespace

std::string TitleFromText(std::string_view text, size_t limit) {
  std::string title;
  if (limit == 0) return title;
  size_t i = 0;
  while (i < text.size() && !IsTitleLetter(static_cast<uint8_t>(text[i]))) ++i;
  // The title size plus one must stay below the limit: with limit 5, "abcdefghij" stops after
  // "abcd".
  for (; i < text.size() && title.size() + 1 < limit; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (IsTitleLetter(c)) {
      title += static_cast<char>(c);
      continue;
    }
    if (c >= '!' && c <= 0x7F) {
      // A mark is dropped only when it equals the byte just added: "..." gives ".", while "a.b."
      // keeps both dots.
      if (title.empty() || static_cast<uint8_t>(title.back()) != c) title += static_cast<char>(c);
      continue;
    }
    // Up to 45 collected bytes a line break falls through to the blank below, joining lines; past
    // that it ends the title.
    if ((c == '\r' || c == '\n') && title.size() > 45) break;
    if (title.empty() || title.back() != ' ') title += ' ';
  }
  return title;
}

}  // namespace qelix::html
