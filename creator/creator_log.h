// The creator's log: lines "DD.MM.YYYY hh:mm:ss TEXT" (local time) appended
// to log.txt in the folder of the engine's log file.
#pragma once

#include <string>

namespace qelix::creator {

// "log.txt" beside the file named by HKEY_LOCAL_MACHINE "Software\KVR"
// "LogFileName"; QELIX_HOME/log.txt when the value is absent or has no folder.
std::string CreatorLogPath();

// Appends one line; `text` carries its own line end where it has one.
void AppendLog(const std::string& path, const std::string& text);

}  // namespace qelix::creator
