/*
 * Holds the name rules that Directory's child maps depend on. UpperUnit folds one unit, NameLess
 * orders names with it, and IsValidName gates new names. The UTF-8 helpers convert names and paths
 * at the interface, writing surrogate pairs for code points past U+FFFF and reading them back.
 */
#include "common/cfb/names.h"

#include "common/cfb/format.h"
#include "common/text/text.h"

namespace qelix::cfb {

char16_t UpperUnit(char16_t c) {
  // ASCII a to z fold by subtracting 32.
  if (c >= u'a' && c <= u'z') return c - 32;
  // Every other unit below 0xE0, ASCII and the Latin-1 capitals included, maps to itself.
  if (c < 0xE0) return c;
  if (c <= 0xFE && c != 0xF7) return c - 32;                    // Latin-1 à..þ
  if (c == 0xFF) return 0x178;                                   // ÿ
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;    // Greek α..ω
  if (c >= 0x430 && c <= 0x44F) return c - 32;                   // Cyrillic а..я
  if (c >= 0x450 && c <= 0x45F) return c - 80;                   // Cyrillic ѐ..џ
  return c;
}

bool NameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  // Shorter names sort first whatever their content, so u"Z" comes before u"AA".
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]);
    const char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y;
  }
  // Equal length and equal folded units make the names equivalent, as u"abc" and u"ABC" are.
  return false;
}

bool IsValidName(std::u16string_view name) {
  if (name.empty() || name.size() > format::kMaxNameUnits) return false;
  for (char16_t c : name)
    if (c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

std::u16string NameFromUtf8(std::string_view utf8) {
  std::u16string out;
  for (char32_t cp : text::Utf8ToUtf32(utf8)) {
    // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string NameToUtf8(std::u16string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t cp = name[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // The inverse of the pair built in NameFromUtf8: D83D DE00 gives back U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::AppendUtf8(out, cp);
  }
  return out;
}

std::vector<std::u16string> SplitPath(std::string_view utf8_path) {
  std::vector<std::u16string> parts;
  size_t begin = 0;
  // The <= takes the part after the last separator; begin then passes the end and the loop stops.
  // "a//b/" gives "a" and "b".
  while (begin <= utf8_path.size()) {
    size_t end = utf8_path.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = utf8_path.size();
    if (end > begin) parts.push_back(NameFromUtf8(utf8_path.substr(begin, end - begin)));
    begin = end + 1;
  }
  return parts;
}

}  // namespace qelix::cfb
