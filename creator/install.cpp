// qelix-install: writes what the programs look up in the registry, as an
// installer would: the program folder (where libdraxil.so lives), the
// global vocabulary (first value of "Software\KVR\Vocabs") and the server
// programs of the classes KVRFlat and DocBaseCreator.
//
// usage: qelix-install --program-folder DIR --vocabulary FILE
//                      [--engine-host PROGRAM] [--creator PROGRAM]
//                      [--nautilus-script FILE]
// A class whose program is not given keeps its registration. A Nautilus
// script is copied into the user's Nautilus scripts folder
// ($XDG_DATA_HOME or ~/.local/share, then nautilus/scripts).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "qelix/engine/kvr.h"
#include "common/registry/registry.h"
#include "creator/class_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace qelix::registry;

constexpr const char* kVocabsKey = "Software\\KVR\\Vocabs";
constexpr const char* kSettingsKey = "Software\\KVRmachine\\Settings";
constexpr const char* kClassesKey = "Software\\Classes\\CLSID\\";

int Usage() {
  std::fprintf(stderr,
               "usage: qelix-install --program-folder DIR --vocabulary FILE "
               "[--engine-host PROGRAM] [--creator PROGRAM] [--nautilus-script FILE]\n");
  return 2;
}

// The vocabulary becomes the first value of the key: the engine loads that one.
void PutVocabularyFirst(HiveData& hive, const std::string& file) {
  auto values = hive.Values(kVocabsKey);
  for (const auto& [name, value] : values) hive.Delete(kVocabsKey, name);
  hive.Set(kVocabsKey, "Global", Value::String(file));
  for (auto& [name, value] : values) {
    if (!hive.Get(kVocabsKey, name)) hive.Set(kVocabsKey, name, std::move(value));
  }
}

// Copies `script` into the user's Nautilus scripts folder, runnable by the
// user only.
bool InstallNautilusScript(const std::string& script) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path folder;
  if (data && *data) folder = data;
  else if (home && *home) folder = fs::path(home) / ".local/share";
  else return false;
  folder /= "nautilus/scripts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path target = folder / fs::path(script).filename();
  fs::copy_file(script, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(target, fs::perms::owner_all, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, vocabulary, engine_host, creator, nautilus_script;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const std::string value = fs::absolute(argv[i + 1]).string();
    if (option == "--program-folder") folder = value;
    else if (option == "--vocabulary") vocabulary = value;
    else if (option == "--engine-host") engine_host = value;
    else if (option == "--creator") creator = value;
    else if (option == "--nautilus-script") nautilus_script = value;
    else return Usage();
  }
  if (argc % 2 == 0 || folder.empty() || vocabulary.empty()) return Usage();
  for (const std::string& file : {vocabulary, engine_host, creator, nautilus_script, folder + "/libdraxil.so"}) {
    if (!file.empty() && !fs::is_regular_file(file)) {
      std::fprintf(stderr, "qelix-install: %s is missing\n", file.c_str());
      return 1;
    }
  }
  if (folder.back() != '/') folder += '/';

  const int machine = Update(Hive::kLocalMachine, [&](HiveData& hive) {
    PutVocabularyFirst(hive, vocabulary);
    if (!engine_host.empty()) {
      hive.Set(std::string(kClassesKey) + qelix::CLSID_KVRFlat.ToString(), "LocalServer",
               Value::String(engine_host));
    }
    if (!creator.empty()) {
      hive.Set(std::string(kClassesKey) + qelix::creator::CLSID_DocBaseCreator.ToString(),
               "LocalServer", Value::String(creator));
    }
    return true;
  });
  const int user = Update(Hive::kCurrentUser, [&](HiveData& hive) {
    hive.Set(kSettingsKey, "Path", Value::String(folder));
    return true;
  });
  if (machine != 0 || user != 0) {
    std::fprintf(stderr, "qelix-install: cannot write the registry (error %d)\n",
                 machine != 0 ? machine : user);
    return 1;
  }
  if (!nautilus_script.empty() && !InstallNautilusScript(nautilus_script)) {
    std::fprintf(stderr, "qelix-install: cannot install the Nautilus script %s\n", nautilus_script.c_str());
    return 1;
  }
  std::printf("installed: programs in %s, vocabulary %s\n", folder.c_str(), vocabulary.c_str());
  return 0;
}
