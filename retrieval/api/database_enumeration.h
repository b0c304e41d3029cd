// Enumeration of the files stored in a database ("kvr:" sources) through
// the engine's folder listings, and reading them back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/api/enumeration.h"

namespace qelix::draxil {

struct ListingEntry {
  std::string name;  // Windows-1251, without a trailing separator
  bool folder = false;
  uint64_t size = 0;
};

// Parses the text of a folder listing: "NAME\" lines for folders, "NAME"
// and a decimal size line for files; the engine's counter stream is left
// out.
std::vector<ListingEntry> ParseListing(std::string_view listing);

// The stored folder of "kvr:/DATABASE/FOLDER/*.*": "FOLDER/" ("" for the
// root). False when the path has no database part.
bool StoredFolderOf(std::string_view searchPath, std::string* folder);

// Null when no engine is given, the listing cannot be fetched or is empty.
std::unique_ptr<Enumeration> OpenDatabaseEnumeration(std::string_view searchPath,
                                                     IKVRFlat* engine, uint32_t connectionId);

}  // namespace qelix::draxil
