// Rules for presenting found documents: the order they are listed in and
// the full path of a stored file name. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/find/options.h"

namespace qelix::find {

// The found records in the chosen order. `ranked` and `dated` are the
// engine's record lists, best and newest first. Rank keeps the engine's
// order; number sorts ascending; date keeps the engine's date order and
// lists the records it has no date for after them, ascending.
std::vector<uint32_t> OrderRecords(const std::vector<uint32_t>& ranked,
                                   const std::vector<uint32_t>& dated, SortOrder sort);

// A stored FileName with its root alias ("{{Pn}}" at the start) replaced by
// `root(n)` and backslashes turned into "/". An alias whose root is
// unknown (empty) stays as it is.
std::string ExpandFileName(std::string_view stored, const std::function<std::string(int)>& root);

}  // namespace qelix::find
