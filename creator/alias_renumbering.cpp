/*
 * Plans slot numbers for a combine and rewrites alias text to match. RewriteAliases scans left to
 * right, and each recognised "{{Pn}}" becomes its new number, its root value or itself.
 */
#include "creator/alias_renumbering.h"

#include <array>

namespace qelix::creator {
namespace {

// The alias number at `pos` ("{{P12}}" -> 12) and the position after it;
// 0 when no alias starts there.
int AliasAt(std::string_view text, size_t pos, size_t* end) {
  if (text.substr(pos, 3) != "{{P") return 0;
  int number = 0;
  size_t i = pos + 3;
  // At most three digits are read, so "{{P1234}}" is not an alias; "{{P0}}" returns 0 and is
  // copied as plain text.
  while (i < text.size() && i < pos + 6 && text[i] >= '0' && text[i] <= '9')
    number = number * 10 + (text[i++] - '0');
  if (i == pos + 3 || text.substr(i, 2) != "}}") return 0;
  *end = i + 2;
  return number;
}

}  // namespace

AliasPlan PlanAliases(const AliasValues& kept, const AliasValues& other) {
  AliasPlan plan;
  std::array<bool, kAliasSlots + 1> taken{};
  for (const auto& [number, value] : kept) {
    // Kept numbers outside 1..64 are dropped from the plan and take no slot.
    if (number < 1 || number > kAliasSlots) continue;
    taken[number] = true;
    plan.target[number] = value;
  }
  int next = 1;
  // Map order visits the other roots by ascending number. Example: kept {1,2} and other {1,5} give
  // 1→3 and 5→4.
  for (const auto& [number, value] : other) {
    while (next <= kAliasSlots && taken[next]) ++next;
    // Once the slots are full, each remaining root is expanded in place.
    if (next > kAliasSlots) {
      plan.expanded[number] = value;
      continue;
    }
    taken[next] = true;
    plan.target[next] = value;
    plan.renumbered[number] = next;
  }
  return plan;
}

std::string RewriteAliases(std::string_view text, const AliasPlan& plan) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = 0;
    const int number = AliasAt(text, pos, &end);
    if (number == 0) {
      out += text[pos++];
      continue;
    }
    if (auto moved = plan.renumbered.find(number); moved != plan.renumbered.end()) {
      out += "{{P" + std::to_string(moved->second) + "}}";
    } else if (auto root = plan.expanded.find(number); root != plan.expanded.end()) {
      out += root->second;
    } else {
      out.append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  return out;
}

}  // namespace qelix::creator
