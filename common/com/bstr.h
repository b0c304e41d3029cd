// Automation strings: UTF-8 text that may be absent.
//
// An [in] string parameter is `const BStr&`: std::nullopt is the absent
// (null) string, which is different from the empty string. Out strings are
// `std::string*` and in/out strings `BStr*`; a null pointer is an absent
// out parameter and the callee must leave it alone.
#pragma once

#include <optional>
#include <string>

namespace qelix::com {

using BStr = std::optional<std::string>;

// The string, or "" when absent (for logging and lookups that treat both
// alike).
inline const std::string& OrEmpty(const BStr& s) {
  static const std::string kEmpty;
  return s ? *s : kEmpty;
}

}  // namespace qelix::com
