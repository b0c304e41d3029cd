/*
 * Converts between GUID text and the Guid fields. Parse checks the layout and the hex digits, then
 * reads each field from the 32 digits it collected. ToString writes the braced upper-case form.
 */
#include "common/com/guid.h"

#include <cstdio>

namespace qelix::com {

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces are removed only from a 38-character text that has both of them.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // These are the dash positions of the 36-character form; every other position must be a hex
    // digit.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return std::nullopt;
    digits += c;
  }
  auto field = [&](size_t pos, size_t n) {
    // Each substring holds 2, 4 or 8 hex digits that were already checked, so stoul cannot fail or
    // overflow here.
    return static_cast<uint32_t>(std::stoul(digits.substr(pos, n), nullptr, 16));
  };
  Guid g;
  g.data1 = field(0, 8);
  g.data2 = static_cast<uint16_t>(field(8, 4));
  g.data3 = static_cast<uint16_t>(field(12, 4));
  // data4 takes the last 16 digits two at a time; for example, digits 16-17 become data4[0].
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
  return g;
}

std::string Guid::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                data4[6], data4[7]);
  return buf;
}

}  // namespace qelix::com
