// Little-endian reads from byte spans that give 0 past the end, so that
// parsers check their ranges once and stay simple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelix::draxil {

inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  if (at > b.size() || b.size() - at < 2) return 0;
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  if (at > b.size() || b.size() - at < 4) return 0;
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline bool Fits(std::span<const uint8_t> b, size_t at, size_t length) {
  return at <= b.size() && b.size() - at >= length;
}

}  // namespace qelix::draxil
