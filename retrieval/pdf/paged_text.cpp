/*
 * Rewrites the text in place, reading at i and writing at out; each step writes at most one byte
 * and advances i by at least one, so out never overtakes i.
 */
#include "retrieval/pdf/paged_text.h"

#include <cstdint>
#include <cstring>

namespace qelix::pdf {
namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsWhite(char c) { return c == ' ' || c == '\t' || IsBreak(c); }
bool IsVisible(char c) { return static_cast<uint8_t>(c) > 0x20; }

}  // namespace

size_t JoinPagedLines(char* text, size_t length) {
  size_t out = 0;
  char last_visible = 0;      // last character above 0x20 written
  size_t next_visible = 0;    // position of the next character above 0x20
  bool next_known = false;
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '-') {
      size_t j = i + 1;
      while (j < length && text[j] == ' ') ++j;
      if (j < length && IsBreak(text[j])) {
        size_t k = j;
        while (k < length && IsWhite(text[k])) ++k;
        if (!(length - k >= 4 && std::memcmp(text + k, "PG'R", 4) == 0)) {
          i = k;
          continue;
        }
      }
    } else if (IsBreak(c)) {
      // The position of the next visible character is found once and reused by every break before
      // it, so a long run of blank lines is scanned only once.
      if (!next_known || next_visible <= i) {
        next_visible = i + 1;
        while (next_visible < length && !IsVisible(text[next_visible])) ++next_visible;
        next_known = true;
      }
      const uint8_t next = next_visible < length ? static_cast<uint8_t>(text[next_visible]) : 0;
      // For "ab\n\ncd" next is 'c' (0x63, bit 0x20 set), so both breaks become one blank; before
      // "C" (0x43), or at the end of the text (next 0), the break is kept.
      if ((next & 0x20) && last_visible != ':') {
        text[out++] = ' ';
        ++i;
        while (i < length && IsBreak(text[i])) ++i;
        continue;
      }
    }
    text[out++] = c;
    if (IsVisible(c)) last_visible = c;
    ++i;
  }
  return out;
}

}  // namespace qelix::pdf
