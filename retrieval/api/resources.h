// The library's constant data: the capability list, the document type
// codes in the order callers count them, the string table and the strip of
// 20 x 20 type icons.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qelix::draxil {

inline constexpr const char* kCapabilities = "doc,rtf,txt,htm,html,shtml,zip,pdf,djvu,djv,mht,eml,ppt";
inline constexpr int kCapabilitiesResult = 9;
inline constexpr size_t kDocTypesBlockBytes = 400;

std::span<const uint32_t> DocTypeCodes();

// The text of string `id`; empty when the table has none.
std::string LoadString(int id);

// RGBA pixels, rows top-down: one 20 x 20 icon per type code, left to right
// in the order of DocTypeCodes().
struct IconStrip {
  int width;
  int height;
  std::span<const uint8_t> rgba;
};
const IconStrip& TypeIcons();

}  // namespace qelix::draxil
