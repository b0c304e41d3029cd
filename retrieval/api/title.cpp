/*
 * Builds a title from a text's start. It skips leading non-letters, keeps letters and digits,
 * drops repeats of the same punctuation, turns other bytes into single spaces, and stops at limit
 * - 1 characters or a line break past 45 bytes.
 */
#include "retrieval/api/title.h"

#include <cstdint>

namespace qelix::draxil {
namespace {

constexpr size_t kLineJoinLimit = 45;

bool IsLetterOrDigit(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

}  // namespace

std::string TitleFromText(const char* text, size_t length, size_t limit) {
  std::string title;
  if (limit == 0) return title;
  size_t i = 0;
  while (i < length && !IsLetterOrDigit(static_cast<uint8_t>(text[i]))) ++i;
  for (; i < length && title.size() < limit - 1; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0) break;
    if (IsLetterOrDigit(c)) {
      title.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= '!' && c <= 0x7F) {
      if (title.empty() || static_cast<uint8_t>(title.back()) != c) title.push_back(static_cast<char>(c));
      continue;
    }
    // For example, a break at title length 30 becomes a space, while one at length 46 ends the
    // title.
    if ((c == '\r' || c == '\n') && title.size() > kLineJoinLimit) break;
    if (title.empty() || title.back() != ' ') title.push_back(' ');
  }
  return title;
}

}  // namespace qelix::draxil
