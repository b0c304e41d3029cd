// Adding files of the file system to a database: "store in database"
// (every file under its full path, block flags 1) and a paste into a
// folder of the database (block flags 0). A folder is added with
// everything in it; links inside it are not followed. Files of
// engine::stored::kStoreLimit bytes or more are skipped with a message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "qelix/engine/client.h"

namespace qelix::fendrel {

struct AddProgress {
  std::function<void(const std::string& path)> file;  // before each file is read
  std::function<void(const std::string& path, const std::string& why)> skipped;
  std::function<bool()> cancelled;  // asked between files
};

struct AddCounts {
  size_t stored = 0;
  size_t skipped = 0;  // too large, not a regular file, or not readable
  size_t failed = 0;   // refused by the engine
};

// Stores each path under its full path (made absolute) with block flags 1.
// Answers the first refusal of the engine, after trying every file.
engine::Status StoreFullPaths(engine::Connection& connection, const std::vector<std::string>& paths,
                              const AddProgress& progress, AddCounts* counts);

// Adds each path into the database's folder `folder` ("" for its top): a
// file as `folder`/name, a folder made there and filled the same way.
// Block flags 0.
engine::Status PasteInto(engine::Connection& connection, const std::string& folder,
                         const std::vector<std::string>& paths, const AddProgress& progress,
                         AddCounts* counts);

}  // namespace qelix::fendrel
