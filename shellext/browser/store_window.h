// "Store in database" from a file manager: asks for the database when none
// is named (from the catalogue), then stores the files and folders under
// their full paths with the progress window, and tells what was skipped.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "shellext/stored/databases.h"

namespace qelix::fendrel {

// 0 when every file was stored, 1 otherwise (also when no database was
// chosen).
int StoreWithWindow(Databases& databases, QString database, const std::vector<std::string>& paths);

}  // namespace qelix::fendrel
