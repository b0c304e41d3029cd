#include "retrieval/pdf/glyph_names.h"

#include <string_view>
#include <unordered_map>
#include <utility>

// poppler's table of the standard glyph names.
#include <NameToUnicodeTable.h>

namespace qelix::pdf {
namespace {

const std::unordered_map<std::string_view, uint32_t>& NameTable() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<std::string_view, uint32_t>;
    for (const NameToUnicodeTab* entry = nameToUnicodeTextTab; entry->name; ++entry) {
      map->emplace(entry->name, entry->u);
    }
    return map;
  }();
  return *table;
}

// "uniXXXX" and "uXXXX" to "uXXXXXX" names; 0 when `hex` is not 4 to 6
// hexadecimal digits.
uint32_t HexName(std::string_view hex) {
  if (hex.size() < 4 || hex.size() > 6) return 0;
  uint32_t value = 0;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return 0;
    value = value << 4 | static_cast<uint32_t>(v);
  }
  return value;
}

// Glyphs of the accents that fonts draw on their own, as the combining
// marks they are: a spacing "dieresis" between the letters of "Ё" is no
// letter and no word break.
uint32_t AccentGlyph(std::string_view name) {
  static constexpr std::pair<std::string_view, uint32_t> kAccents[] = {
      {"grave", 0x300},     {"acute", 0x301}, {"circumflex", 0x302},   {"tilde", 0x303}, {"macron", 0x304},
      {"breve", 0x306},     {"dotaccent", 0x307}, {"dieresis", 0x308}, {"ring", 0x30A},  {"hungarumlaut", 0x30B},
      {"caron", 0x30C},     {"cedilla", 0x327}, {"ogonek", 0x328},
  };
  for (const auto& [accent, mark] : kAccents) {
    if (name == accent) return mark;
  }
  return 0;
}

}  // namespace

uint32_t GlyphNameToUnicode(std::string_view name) {
  if (uint32_t mark = AccentGlyph(name)) return mark;
  auto it = NameTable().find(name);
  if (it != NameTable().end()) return it->second;
  if (name.substr(0, 3) == "uni") return HexName(name.substr(3, 4));
  if (name.substr(0, 1) == "u") return HexName(name.substr(1));
  return 0;
}

}  // namespace qelix::pdf
