/*
 * Tests a buffer for UTF-8 by a strict decoding pass and, when it qualifies or starts with a
 * byte-order mark, replaces it with the Windows-1251 text produced by Utf8ToCp1251, writing the
 * shorter result over the start of the same buffer.
 */
#include "retrieval/html/utf8_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text/text.h"

namespace qelix::html {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads past 0xF4 only
    // values above U+10FFFF, so they map to length 0 and fail.
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || i + length > s.size()) return false;
    // The mask keeps the lead's payload bits: for length 2 it is 0x1F, so lead 0xD0 contributes
    // 0x10.
    uint32_t cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t trail = static_cast<uint8_t>(s[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (trail & 0x3F);
    }
    // Decoding the value catches what the lead byte cannot: E0 80 80 decodes to 0, below 0x800, so
    // it is an overlong form and rejected.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    beyondAscii = true;
    i += length;
  }
  // Pure ASCII returns false and is left alone, since it is the same bytes in both encodings.
  return beyondAscii;
}

}  // namespace

size_t Utf8ToWindows1251InPlace(char* text, size_t length) {
  std::string_view s(text, length);
  const bool marked = s.starts_with(kByteOrderMark);
  if (marked) s.remove_prefix(kByteOrderMark.size());
  // A marked text is converted without the strictness check; its mark is removed from the view, so
  // the three mark bytes vanish from the result.
  if (!marked && !IsUtf8BeyondAscii(s)) return length;
  // Every character becomes one byte, so the result fits in place.
  const std::string converted = text::Utf8ToCp1251(s);
  std::memcpy(text, converted.data(), converted.size());
  return converted.size();
}

}  // namespace qelix::html
