// Element names: UTF-16 in the file, UTF-8 at the convenience helpers.
//
// The format orders siblings by name length first, then by comparing the
// upper-cased UTF-16 units; two names that compare equal this way cannot be
// siblings, so lookups are case-insensitive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/cfb/status.h"

namespace qelix::cfb {

// Upper case of one UTF-16 unit (Latin, Latin-1, Greek and Cyrillic letters;
// every other unit maps to itself).
char16_t UpperUnit(char16_t c);

struct NameLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};

// 1 to 31 units, none of them zero, '/', '\', ':' or '!'.
bool IsValidName(std::u16string_view name);

// Malformed UTF-8 becomes U+FFFD; lone surrogates in a name become U+FFFD.
std::u16string NameFromUtf8(std::string_view utf8);
std::string NameToUtf8(std::u16string_view name);

// Splits "a/b/c" (or with backslashes) into names; empty parts are skipped.
std::vector<std::u16string> SplitPath(std::string_view utf8_path);

}  // namespace qelix::cfb
