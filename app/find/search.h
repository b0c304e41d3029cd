// One query against the engine, as the search application runs it: open
// the named catalogue databases together (all of them when none is named),
// ask for every form of the query words, send the request with its flags,
// and read back the found documents in the chosen order with their found
// pages and a marked snippet of each page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/find/options.h"
#include "app/find/snippet.h"
#include "qelix/engine/client.h"

namespace qelix::find {

// At most this many databases are searched together.
inline constexpr size_t kMaxDatabases = 16;

struct FoundPage {
  uint32_t page = 0;  // within the document; 0 is the member page
  Snippet snippet;
};

struct FoundDocument {
  uint32_t record = 0;   // record number within its database
  std::string database;
  std::string file;      // full path, aliases expanded
  std::string name;      // display name
  int32_t type = 0;      // document type code of the retrieval library
  uint32_t weight = 0;
  std::vector<FoundPage> pages;
};

struct FindResult {
  std::string query;
  std::vector<std::string> databases;
  uint32_t found_pages = 0;
  uint32_t found_documents = 0;
  uint32_t msec = 0;
  std::vector<FoundDocument> documents;  // at most options.limit when that is set
};

// Runs the query of `options` through `client`. False with the message in
// `error` when the engine refuses, a database has no usable index, or a
// found page cannot be read; finding nothing is a success.
bool RunFind(engine::Client& client, const FindOptions& options, FindResult* result,
             std::string* error);

}  // namespace qelix::find
