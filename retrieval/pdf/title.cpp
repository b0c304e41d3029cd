/*
 * Builds a title from the start of a text, one byte at a time. Bytes are sorted by
 * IsLetterOrDigit, by a printable range and by line breaks.
 */
#include "retrieval/pdf/title.h"

#include <cstdint>

namespace qelix::pdf {
namespace {

// ASCII letters and digits, every byte from 0xC0 up, plus 0xA8 and 0xB8.
bool IsLetterOrDigit(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0xC0 || c == 0xA8 ||
         c == 0xB8;
}

}  // namespace

std::string TitleFromText(std::string_view text, size_t limit) {
  std::string title;
  if (limit == 0) return title;
  size_t i = 0;
  while (i < text.size() && !IsLetterOrDigit(static_cast<uint8_t>(text[i]))) ++i;
  // Stops while title.size() + 1 < limit no longer holds; a limit of 5 yields at most 4 bytes.
  for (; i < text.size() && title.size() + 1 < limit; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const char last = title.empty() ? 0 : title.back();
    if (IsLetterOrDigit(c)) {
      title.push_back(static_cast<char>(c));
    } else if (c >= '!' && c <= 0x7F) {
      if (static_cast<char>(c) != last) title.push_back(static_cast<char>(c));
    } else if ((c == '\r' || c == '\n') && title.size() > 45) {
      break;
    } else if (last != ' ') {
      title.push_back(' ');
    }
  }
  return title;
}

}  // namespace qelix::pdf
