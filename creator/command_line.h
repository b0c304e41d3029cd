// What the creator's commands share: the settings they read, the rule for
// database names and paths, and Ctrl-C as Stop.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace qelix::creator {

// A string value of HKEY_CURRENT_USER "Software\KVRmachine\Settings";
// empty when absent.
std::string SettingString(const char* name);
// Whether the settings key exists (the program is installed).
bool IsInstalled();

// Database names become folder and file names, so they must stay one plain name.
bool IsValidBaseName(std::string_view name);

// Without `given` the database goes to DataBasePath/NAME/NAME.kvr; a
// `given` folder gets NAME.kvr inside it; a ".kvr" path is taken as it is.
std::string DatabasePath(const std::string& given, const std::string& name);

// SIGINT and SIGTERM set `cancel`, as the dialog's Stop button does.
void StopOnInterrupt(std::atomic<bool>* cancel);

}  // namespace qelix::creator
