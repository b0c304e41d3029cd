// Builds small DjVu containers for tests: chunks, forms and text layers.
#pragma once

#include <cstdint>
#include <string>

namespace qelix::djvu::testing {

inline std::string BigEndian(uint32_t value, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(value >> (8 * i) & 0xFF);
  return s;
}

inline std::string Chunk(const std::string& id, const std::string& data) {
  std::string chunk = id + BigEndian(static_cast<uint32_t>(data.size()), 4) + data;
  if (data.size() % 2) chunk += '\0';
  return chunk;
}

inline std::string Form(const std::string& type, const std::string& chunks) { return Chunk("FORM", type + chunks); }

inline std::string DjvuFile(const std::string& form) { return "AT&T" + form; }

// A text layer: 24-bit length, UTF-8 text, then stand-in zone bytes.
inline std::string TextLayer(const std::string& utf8) {
  return BigEndian(static_cast<uint32_t>(utf8.size()), 3) + utf8 + std::string("\x01\x02\x03\x04\x05", 5);
}

inline std::string PageWithText(const std::string& utf8) {
  return Form("DJVU", Chunk("INFO", std::string(10, '\0')) + Chunk("TXTa", TextLayer(utf8)));
}

}  // namespace qelix::djvu::testing
