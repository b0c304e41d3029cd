#include "retrieval/api/text_reader.h"

#include <cstring>
#include <string_view>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"

namespace qelix::draxil {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
// with at least one sequence beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view s) {
  bool beyondAscii = false;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    uint32_t cp = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      uint8_t t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    beyondAscii = true;
    i += length;
  }
  return beyondAscii;
}

}  // namespace

size_t Utf8TextToWindows1251(char* text, size_t length) {
  std::string_view s(text, length);
  bool marked = s.starts_with(kUtf8Mark);
  if (marked) s.remove_prefix(kUtf8Mark.size());
  if (!marked && !IsUtf8BeyondAscii(s)) return length;
  // Every character becomes one byte, so the result fits in place.
  std::string converted = text::Utf8ToCp1251(s);
  std::memcpy(text, converted.data(), converted.size());
  std::memset(text + converted.size(), 0, length - converted.size());
  return converted.size();
}

int ReadPlainText(RetrievalRequest& request, ReaderHost& host) {
  request.typeCode = kTypeText;
  request.autoPages = 1;
  if (request.buffer == nullptr) return 2;
  if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
  request.buffer[request.size] = '\0';
  Utf8TextToWindows1251(request.buffer, strnlen(request.buffer, request.size));
  request.memberCount = 0;
  return 0;
}

}  // namespace qelix::draxil
