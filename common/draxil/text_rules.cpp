/*
 * Text clean-up for retrieved documents. TitleFromText picks a one-line title from the start of
 * extracted text. Utf8TextToWindows1251 rewrites a buffer in place when it holds UTF-8 and leaves
 * other text untouched.
 */
#include "common/draxil/text_rules.h"

#include <cstdint>
#include <cstring>

#include "common/text/text.h"

namespace qelix::draxil {
namespace {

constexpr size_t kLineJoinLimit = 45;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsTitleLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8;
}

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
// holding at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view s) {
  bool beyondAscii = false;
  for (size_t i = 0; i < s.size();) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes C0, C1 and F5 upward only start overlong or out-of-range forms, so they get
    // length 0 and fail, as do stray continuation bytes.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || i + length > s.size()) return false;
    // Keeps the lead's payload bits: 0x1F for two-byte forms, 0x0F for three, 0x07 for four. For
    // D0 81, cp = (0x10 << 6) | 0x01 = 0x401.
    uint32_t cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t trail = static_cast<uint8_t>(s[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (trail & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    beyondAscii = true;
    i += length;
  }
  // Pure ASCII gives false and is left unconverted.
  return beyondAscii;
}

}  // namespace

std::string TitleFromText(std::string_view text, size_t limit) {
  std::string title;
  if (limit == 0) return title;
  size_t i = 0;
  while (i < text.size() && !IsTitleLetter(static_cast<uint8_t>(text[i]))) ++i;
  // At most limit - 1 bytes are kept, e.g. 9 for a limit of 10.
  for (; i < text.size() && title.size() + 1 < limit; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0) break;
    if (IsTitleLetter(c)) {
      title.push_back(static_cast<char>(c));
      continue;
    }
    // Other printable ASCII is kept, but an immediate repeat of the same mark is dropped, so "..."
    // becomes ".".
    if (c >= '!' && c <= 0x7F) {
      if (title.empty() || static_cast<uint8_t>(title.back()) != c) title.push_back(static_cast<char>(c));
      continue;
    }
    // A line break ends the title once it holds more than 45 bytes; shorter lines are joined to
    // the next. Any other byte becomes one space, never two in a row.
    if ((c == '\r' || c == '\n') && title.size() > kLineJoinLimit) break;
    if (title.empty() || title.back() != ' ') title.push_back(' ');
  }
  return title;
}

size_t Utf8TextToWindows1251(char* text, size_t length) {
  std::string_view s(text, length);
  const bool marked = s.starts_with(kByteOrderMark);
  if (marked) s.remove_prefix(kByteOrderMark.size());
  // A byte order mark forces conversion even of ASCII-only text; without it, text that is not
  // strict UTF-8 is returned untouched.
  if (!marked && !IsUtf8BeyondAscii(s)) return length;
  // Every character becomes one byte, so the result fits in place.
  const std::string converted = text::Utf8ToCp1251(s);
  std::memcpy(text, converted.data(), converted.size());
  // Zero-fills the tail so the buffer stays NUL-terminated: 12 bytes of UTF-8 that become 6 leave
  // 6 zero bytes, and 6 is returned.
  std::memset(text + converted.size(), 0, length - converted.size());
  return converted.size();
}

}  // namespace qelix::draxil
