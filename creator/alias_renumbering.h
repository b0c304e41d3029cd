// Source aliases across a combine. Every document's FileName starts with
// an alias "{{Pn}}" that names root n of its database (value "Pn"). When
// two databases become one, the kept database's aliases stay as they are
// and the other database's roots move to free numbers of the target's 64
// slots; the other's file names and "CrPath" are then rewritten with the
// new numbers.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qelix::creator {

// Alias slots of one database: 1..64.
inline constexpr int kAliasSlots = 64;

// Root values by alias number ("P3" = "/home/docs" is {3, "/home/docs"}).
using AliasValues = std::map<int, std::string>;

struct AliasPlan {
  // Values the target must hold afterwards, by slot.
  AliasValues target;
  // Old number of the other database -> new number in the target.
  std::map<int, int> renumbered;
  // Roots of the other database that found no free slot: their aliases
  // are replaced by the root itself, so the names stay right.
  AliasValues expanded;
};

// The kept database's slots stay taken; each root of the other database,
// in number order, takes the lowest free slot.
AliasPlan PlanAliases(const AliasValues& kept, const AliasValues& other);

// Rewrites every alias of `text` once, in a single pass (so 1->3 and 3->5
// never chain into 1->5). Aliases that the plan does not know stay.
std::string RewriteAliases(std::string_view text, const AliasPlan& plan);

}  // namespace qelix::creator
