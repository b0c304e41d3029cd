// Class and interface identifiers: 128-bit GUIDs written
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::com {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  // Parses the braced form (braces optional, hex digits in either case).
  static std::optional<Guid> Parse(std::string_view text);
  // The braced upper-case form.
  std::string ToString() const;

  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// Compile-time GUID from its braced text; malformed text does not compile.
consteval Guid MakeGuid(const char (&text)[39]) {
  auto hex = [&](int pos) -> uint32_t {
    char c = text[pos];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw "bad hex digit in GUID";
  };
  auto field = [&](int pos, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = v * 16 + hex(pos + i);
    return v;
  };
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}')
    throw "bad GUID layout";
  Guid g;
  g.data1 = field(1, 8);
  g.data2 = static_cast<uint16_t>(field(10, 4));
  g.data3 = static_cast<uint16_t>(field(15, 4));
  g.data4[0] = static_cast<uint8_t>(field(20, 2));
  g.data4[1] = static_cast<uint8_t>(field(22, 2));
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(field(25 + 2 * i, 2));
  return g;
}

}  // namespace qelix::com
