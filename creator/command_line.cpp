/*
 * Reads the creator's string settings from the current user's registry key, decides where a
 * database file lives, checks database names, and routes SIGINT and SIGTERM into one shared cancel
 * flag.
 */
#include "creator/command_line.h"

#include <csignal>

#include "common/registry/registry.h"

namespace qelix::creator {
namespace {

constexpr const char* kSettingsKey = "Software\\KVRmachine\\Settings";

// Set by StopOnInterrupt before the handlers are installed; while it is null the handler does
// nothing.
std::atomic<bool>* g_cancel = nullptr;

void OnInterrupt(int) {
  if (g_cancel) g_cancel->store(true);
}

}  // namespace

std::string SettingString(const char* name) {
  auto value = registry::GetValue(registry::Hive::kCurrentUser, kSettingsKey, name);
  // A value of any type other than a string counts as absent, so it reads as an empty string.
  return value && value->type == registry::REG_SZ ? value->data : std::string();
}

bool IsInstalled() {
  return registry::GetValue(registry::Hive::kCurrentUser, kSettingsKey, "Path").has_value();
}

bool IsValidBaseName(std::string_view name) {
  // Separators, drive colons, wildcards and list separators are refused so the name stays one path
  // component; "a/b" and "x;y" both fail.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\t\n\r\\/%:*?,;") == std::string_view::npos;
}

std::string DatabasePath(const std::string& given, const std::string& name) {
  // A path of exactly ".kvr" is not taken as a file: it is used as a folder, giving
  // ".kvr/NAME.kvr".
  if (given.size() > 4 && given.ends_with(".kvr")) return given;
  std::string folder = given;
  if (folder.empty()) {
    folder = SettingString("DataBasePath");
    if (folder.empty()) folder = registry::QelixHome() + "/databases/";
    if (folder.back() != '/') folder += '/';
    // Only without `given` is NAME added twice, as folder and file: DataBasePath "/data" and
    // "Docs" give "/data/Docs/Docs.kvr", while `given` "/x/y" gives "/x/y/Docs.kvr".
    folder += name;
  }
  if (folder.back() != '/') folder += '/';
  return folder + name + ".kvr";
}

void StopOnInterrupt(std::atomic<bool>* cancel) {
  g_cancel = cancel;
  // Zeroed, so there are no flags and the mask is empty; the handler only stores into the atomic
  // flag.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace qelix::creator
