// qelix-install: writes what the programs look up in the registry, as an
// installer would: the program folder (where libdraxil.so lives), the
// global vocabulary (first value of "Software\KVR\Vocabs") and the server
// programs of the classes KVRFlat, DocBaseCreator and Vistrel (the viewer
// single use: one process per object); with --qelix, the desktop entry and
// the icon of the search application (under $XDG_DATA_HOME, default
// ~/.local/share; the icon qelix.svg lies beside the program).
//
// usage: qelix-install
//        qelix-install --program-folder DIR --vocabulary FILE
//                      [--engine-host PROGRAM] [--creator PROGRAM] [--viewer PROGRAM]
//                      [--qelix PROGRAM] [--nautilus-script FILE]
// Without options it registers the installed tree it belongs to: torvaned,
// creator and vistrel beside it, the program folder and the vocabulary where
// `cmake --install` put them, and copies its Nautilus script. With options, a class whose program is not
// given keeps its registration.
// A Nautilus script is copied into the user's Nautilus scripts folder
// ($XDG_DATA_HOME or ~/.local/share, then nautilus/scripts).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qelix/engine/kvr.h"
#include "qelix/viewer/vistrel.h"
#include "common/registry/registry.h"
#include "creator/class_ids.h"
#include "qelix/version.h"

namespace {

namespace fs = std::filesystem;
using namespace qelix::registry;

constexpr const char* kVocabsKey = "Software\\KVR\\Vocabs";
constexpr const char* kSettingsKey = "Software\\KVRmachine\\Settings";
constexpr const char* kClassesKey = "Software\\Classes\\CLSID\\";

constexpr const char* kUsage =
    "usage: qelix-install\n"
    "       qelix-install --program-folder DIR --vocabulary FILE [--engine-host PROGRAM]\n"
    "                     [--creator PROGRAM] [--viewer PROGRAM] [--qelix PROGRAM]\n"
    "                     [--nautilus-script FILE]\n"
    "       qelix-install --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  const char* help =
      "\n"
      "Registers QELIX for this user (in $QELIX_HOME, default ~/.local/share/qelix):\n"
      "the folder of the retrieval library, the global vocabulary, and the\n"
      "programs of the engine host and the creator. Without options it registers\n"
      "the installed programs it was installed with. See qelix-install(1).\n";
  return std::printf("%s%s", kUsage, help) > 0 ? 0 : 1;
}

// The tree `cmake --install` made around this program: bin/ with it,
// torvaned and creator, the program folder and the data folder at their
// places relative to bin/.
bool InstalledTree(std::string* folder, std::string* vocabulary, std::string* engine_host,
                   std::string* creator, std::string* viewer, std::string* nautilus_script) {
  std::error_code error;
  const fs::path bin = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (error || bin.empty()) return false;
  *folder = fs::weakly_canonical(bin / QELIX_BIN_TO_PKGLIB).string();
  *vocabulary = fs::weakly_canonical(bin / QELIX_BIN_TO_DATA / "global.vcz").string();
  *engine_host = (bin / "torvaned").string();
  *creator = (bin / "creator").string();
  // The viewer is built with the Qt programs only.
  if (fs::is_regular_file(bin / "vistrel")) *viewer = (bin / "vistrel").string();
  const fs::path script = bin / QELIX_BIN_TO_DATA / "Store in QELIX database";
  if (fs::is_regular_file(script)) *nautilus_script = fs::weakly_canonical(script).string();
  return true;
}

// The desktop's data folder: $XDG_DATA_HOME, else ~/.local/share.
fs::path DesktopDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local/share";
}

// A desktop entry starting `program` and its icon. False when a file cannot be written.
bool InstallDesktopEntry(const std::string& program) {
  const fs::path data = DesktopDataFolder();
  const fs::path icon_folder = data / "icons/hicolor/scalable/apps";
  std::error_code ec;
  fs::create_directories(data / "applications", ec);
  fs::create_directories(icon_folder, ec);
  fs::copy_file(fs::path(program).parent_path() / "qelix.svg", icon_folder / "qelix.svg",
                fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::ofstream entry(data / "applications/qelix.desktop", std::ios::trunc);
  entry << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Qelix\n"
           "Comment=Full-text search in document databases\n"
           "Exec=\"" << program << "\" %f\n"
           "Icon=qelix\n"
           "Terminal=false\n"
           "Categories=Office;Utility;\n";
  return static_cast<bool>(entry.flush());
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
  std::string folder, vocabulary, engine_host, creator, viewer, qelix, nautilus_script;
  if (argc == 2 && std::string_view(argv[1]) == "--help") return Help();
  if (argc == 2 && std::string_view(argv[1]) == "--version") return qelix::PrintVersion("qelix-install");
  if (argc == 1 && !InstalledTree(&folder, &vocabulary, &engine_host, &creator, &viewer, &nautilus_script)) {
    std::fprintf(stderr, "qelix-install: cannot tell where this program is installed\n");
    return 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const std::string value = fs::absolute(argv[i + 1]).string();
    if (option == "--program-folder") folder = value;
    else if (option == "--vocabulary") vocabulary = value;
    else if (option == "--engine-host") engine_host = value;
    else if (option == "--creator") creator = value;
    else if (option == "--viewer") viewer = value;
    else if (option == "--qelix") qelix = value;
    else if (option == "--nautilus-script") nautilus_script = value;
    else return Usage();
  }
  if (argc % 2 == 0 || folder.empty() || vocabulary.empty()) return Usage();
  for (const std::string& file :
       {vocabulary, engine_host, creator, viewer, qelix, nautilus_script, folder + "/libdraxil.so"}) {
    if (!file.empty() && !fs::is_regular_file(file)) {
      std::fprintf(stderr, "qelix-install: %s is missing%s\n", file.c_str(),
                   argc == 1 ? " (run the installed qelix-install, or name the files)" : "");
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
    if (!viewer.empty()) {
      const std::string key =
          std::string(kClassesKey) + qelix::viewer::CLSID_Vistrel.ToString();
      hive.Set(key, "LocalServer", Value::String(viewer));
      hive.Set(key, "SingleUse", Value::Dword(1));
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
  if (!qelix.empty() && !InstallDesktopEntry(qelix)) {
    std::fprintf(stderr, "qelix-install: cannot write the desktop entry of %s\n", qelix.c_str());
    return 1;
  }
  if (!nautilus_script.empty() && !InstallNautilusScript(nautilus_script)) {
    std::fprintf(stderr, "qelix-install: cannot install the Nautilus script %s\n", nautilus_script.c_str());
    return 1;
  }
  std::printf("installed for %s: programs in %s, vocabulary %s\n", QelixHome().c_str(),
              folder.c_str(), vocabulary.c_str());
  return 0;
}
