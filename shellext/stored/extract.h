// Taking stored files out of a database onto the file system.
//
// Names come from the database and are not trusted: every component must
// be a plain name (no "..", no separator), and no component on the way
// from the target folder down may be a symbolic link or anything but a
// folder; such a name is refused, so nothing is ever written outside the
// target. The target folder itself is the user's choice and is used as
// given. Folders are made 0700 and files 0600.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qelix/engine/client.h"
#include "shellext/stored/item_path.h"

namespace qelix::fendrel {

// Writes `bytes` as the file `relative` (components, the file's name
// last) below the existing folder `target`, making the missing folders on
// the way. 0, or an errno: EEXIST when the file exists and `replace` is
// false, ELOOP when a link is on the way or in the file's place, ENOTDIR
// when a component is not a folder, EINVAL for a name that is not plain
// or a file in the way that is not a regular one (ENXIO for a named pipe
// nobody reads), or the error of the write.
int WriteOut(const std::string& target, const std::vector<std::string>& relative,
             std::span<const uint8_t> bytes, bool replace);

// Asked before an existing file is replaced (its path); true replaces it.
using AskReplace = std::function<bool(const std::string& path)>;

// Extracts the stored file or folder `item` of the connection's database
// into `target`/`relative`, the item's own name appended: a folder with
// everything in it. Files the user declines to replace are left. Goes on
// after a failure and answers the first one.
engine::Status Extract(engine::Connection& connection, const ItemPath& item, bool folder,
                       const std::string& target, std::vector<std::string> relative,
                       const AskReplace& ask);

}  // namespace qelix::fendrel
