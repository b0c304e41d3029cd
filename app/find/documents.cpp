/*
 * Pure helpers for presenting results: OrderRecords arranges the engine's found record numbers for
 * the chosen sort, and ExpandFileName turns a stored file name into a forward-slash path,
 * resolving a leading root alias through a lookup the caller supplies.
 */
#include "app/find/documents.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace qelix::find {

std::vector<uint32_t> OrderRecords(const std::vector<uint32_t>& ranked,
                                   const std::vector<uint32_t>& dated, SortOrder sort) {
  std::vector<uint32_t> order = ranked;
  if (sort == SortOrder::kNumber) {
    std::sort(order.begin(), order.end());
  } else if (sort == SortOrder::kDate) {
    // The set drops duplicates and yields the leftovers in ascending order; erase returns 1 only
    // for a found record not yet placed, so dated records missing from ranked are skipped.
    // Example: ranked {7,3,9} and dated {9,5,7} give {9,7,3}.
    std::set<uint32_t> rest(order.begin(), order.end());
    order.clear();
    for (uint32_t record : dated) {
      if (rest.erase(record)) order.push_back(record);
    }
    order.insert(order.end(), rest.begin(), rest.end());
  }
  return order;
}

std::string ExpandFileName(std::string_view stored, const std::function<std::string(int)>& root) {
  std::string out;
  std::string_view rest = stored;
  if (stored.starts_with("{{P")) {
    const size_t close = stored.find("}}", 3);
    int n = 0;
    const char* first = stored.data() + 3;
    const char* last = close == std::string_view::npos ? first : stored.data() + close;
    const auto [end, ec] = std::from_chars(first, last, n);
    const std::string path = ec == std::errc() && end == last && n > 0 ? root(n) : std::string();
    if (!path.empty()) {
      out = path;
      rest = stored.substr(close + 2);
      // One separator between the root and the rest.
      while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
      if (!rest.empty() && rest.front() != '/' && rest.front() != '\\') out += '/';
    }
  }
  out += rest;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace qelix::find
