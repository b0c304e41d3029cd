// Test helper: splits engine log text into its entries' messages.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::base::testing {

// True when `s` starts with "DD.MM.YYYY hh:mm:ss:mmm\t".
inline bool StartsWithLogPrefix(std::string_view s) {
  constexpr std::string_view kShape = "00.00.0000 00:00:00:000\t";
  if (s.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digit = kShape[i] == '0';
    if (digit ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != kShape[i]) return false;
  }
  return true;
}

// The messages of all entries, or nullopt when the text does not start
// with a prefix.
inline std::optional<std::vector<std::string>> LogMessages(std::string_view log) {
  constexpr size_t kPrefix = 24;
  if (log.empty()) return std::vector<std::string>{};
  if (!StartsWithLogPrefix(log)) return std::nullopt;
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t next = start + kPrefix;
    while (next < log.size() && !StartsWithLogPrefix(log.substr(next))) ++next;
    out.emplace_back(log.substr(start + kPrefix, next - start - kPrefix));
    start = next;
  }
  return out;
}

}  // namespace qelix::base::testing
