// Enumeration of an ordinary folder with the find semantics of the search
// path: the last component is a pattern ('*' any run, '?' one character,
// "*.*" every entry, letters compared without case), the rest names the
// folder. Entries come in byte order of their names, "." and ".." included.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "retrieval/api/enumeration.h"

namespace qelix::draxil {

// True when the Windows-1251 `name` matches the find pattern.
bool MatchesFindPattern(std::string_view pattern, std::string_view name);

// Null when the folder cannot be listed.
std::unique_ptr<Enumeration> OpenFolderEnumeration(std::string_view searchPath);

// Fills attributes, times and size of `item` from the file at `nativePath`;
// false when it cannot be examined.
bool FillItemFromFile(const std::string& nativePath, FindItem* item);

}  // namespace qelix::draxil
