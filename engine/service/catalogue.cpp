/*
 * Keeps the in-memory catalogue of databases in step with the registry and with the files on disk.
 * LoadParameters fills the server parameters and the catalogue from the registry, and
 * SaveParameters writes them back. Create, add and delete change the catalogue list, and every
 * removal goes through RemoveEntry so that the catalogue indices held by connections stay correct.
 * Open and close count users per entry: the first open opens the database files and the attached
 * data store, and the last close closes them. Paths are kept in Windows-1251 and pass through
 * FsPath before any file system call.
 */
#include "engine/service/catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "engine/base/log.h"
#include "engine/service/global_vocabulary.h"
#include "engine/storage/attached_data.h"
#include "engine/storage/page_format.h"
#include "qelix/engine/codes.h"

namespace qelix::service {

using base::EngineLog;
namespace reg = qelix::registry;

namespace {

constexpr const char* kServerKey = "Software\\KVR";
constexpr const char* kCatalogueKey = "Software\\KVR\\SNL";

// Companion files removed together with the main data file.
constexpr const char* kDeletedCompanions[] = {
    storage::kPagePointerExt, storage::kIndexExt,      storage::kDateListExt,
    storage::kDataStorageExt, storage::kFieldTableExt, storage::kRealPageExt};

// The string is copied into holder, so the returned pointer stays valid as long as the holder
// does, past the temporary view.
const char* OrNull(const std::optional<std::string_view>& s, std::string* holder) {
  if (!s) return "(null)";
  *holder = std::string(*s);
  return holder->c_str();
}

// A failing stat counts as no file, and directories never count as files, so they are never
// unlinked.
bool IsFile(const std::string& fs_path) {
  struct stat st{};
  return ::stat(fs_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Unlink failures are ignored, and a companion that is missing is simply skipped.
void RemoveDatabaseFiles(const std::string& main_path) {
  std::string fs_main = FsPath(main_path);
  if (IsFile(fs_main)) ::unlink(fs_main.c_str());
  for (const char* ext : kDeletedCompanions) {
    std::string companion = storage::CompanionPath(fs_main, ext);
    if (IsFile(companion)) ::unlink(companion.c_str());
  }
}

// Removes entry `index` from the catalogue and renumbers the indices that
// connections hold, so they keep naming the same databases.
void RemoveEntry(uint32_t index) {
  EngineState& s = State();
  // Example: removing index 2 turns a connection's {1, 2, 5} into {1, UINT32_MAX, 4}.
  s.catalogue.erase(s.catalogue.begin() + index);
  for (ConnectionEntry& c : s.connections) {
    // Connections with id 0 are free slots and are skipped.
    if (c.id == 0) continue;
    for (uint32_t k = 0; k < c.databaseCount; ++k) {
      if (c.databases[k] == index) {
        c.databases[k] = UINT32_MAX;  // refers to nothing any more
      } else if (c.databases[k] > index && c.databases[k] != UINT32_MAX) {
        --c.databases[k];
      }
    }
  }
}

// The attached data storage follows the database's files: opened after
// they open (a failure is only logged), closed after they close.
void OpenAttachedData(DatabaseEntry& entry) {
  entry.attachedData =
      storage::AttachedData::Open(storage::CompanionPath(entry.files->main_path(), storage::kDataStorageExt));
  if (!entry.attachedData) EngineLog("Error open/create Data File!'n");
}

// The index goes before the files it was built from.
void CloseFiles(DatabaseEntry& entry) {
  entry.index.reset();
  if (entry.files) entry.files->Close();
  entry.attachedData.reset();
}

}  // namespace

// Example: "data\books.db" becomes "data/books.db", encoded as UTF-8.
std::string FsPath(std::string_view path) {
  std::string out = text::Cp1251ToUtf8(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

void LoadParameters() {
  EngineState& s = State();
  // With an empty catalogue, the load runs again on every call, so a failed or empty read is
  // retried.
  if (s.parametersLoaded && !s.catalogue.empty()) return;
  s.parametersLoaded = true;
  // This is set before the registry read, so it stays the default when the key or its DefPath
  // value is missing.
  s.parameters.defPath = reg::QelixHome() + "/";
  EngineLog("Loding server params...\n{\n");
  // Vocabularies load even when the registry read below fails.
  LoadGlobalVocabularies();

  reg::HiveData hive;
  if (reg::Read(reg::Hive::kLocalMachine, &hive) != 0 || !hive.HasKey(kServerKey)) {
    EngineLog("}\nFailed!\n");
    // On this failure, the existing catalogue is left untouched.
    return;
  }
  if (const reg::Value* v = hive.Get(kServerKey, "DefPath"); v && v->type == reg::REG_SZ)
    s.parameters.defPath = text::Utf8ToCp1251(v->data);
  auto dword = [&](const char* name) -> std::optional<uint32_t> {
    const reg::Value* v = hive.Get(kServerKey, name);
    return v ? v->AsDword() : std::nullopt;
  };
  s.parameters.indexLoadMode = dword("IndexLoadMode").value_or(0);
  s.parameters.vectorStopThreshold = dword("VectorStopThreshold").value_or(0);
  s.parameters.resultThreshold = dword("ResultThreshold").value_or(0);
  // A missing or zero value means 65535 for both thresholds.
  if (s.parameters.vectorStopThreshold == 0) s.parameters.vectorStopThreshold = 65535;
  if (s.parameters.resultThreshold == 0) s.parameters.resultThreshold = 65535;

  auto values = hive.Values(kCatalogueKey);
  EngineLog("There are %d databases in SNL\n", static_cast<int>(values.size()));
  s.catalogue.clear();
  for (const auto& [name, value] : values) {
    if (value.type != reg::REG_SZ) continue;
    auto entry = std::make_unique<DatabaseEntry>();
    entry->name = text::Utf8ToCp1251(name);
    entry->path = text::Utf8ToCp1251(value.data);
    // Lengths are checked after conversion to Windows-1251; a name or path that is too long is
    // skipped without a log line.
    if (entry->name.size() > kMaxNameLength || entry->path.size() > kMaxNameLength) continue;
    EngineLog("Database loaded: %s\n", entry->name.c_str());
    s.catalogue.push_back(std::move(entry));
  }
  EngineLog("}\nSuccess!\n");
}

int SaveParameters() {
  EngineState& s = State();
  EngineLog("Saving server params...\n{\n");
  int err = reg::Update(reg::Hive::kLocalMachine, [&](reg::HiveData& hive) {
    hive.CreateKey(kServerKey);
    hive.Set(kServerKey, "DefPath", reg::Value::String(text::Cp1251ToUtf8(s.parameters.defPath)));
    // The catalogue key is rebuilt from scratch, so entries no longer in memory disappear from the
    // registry.
    hive.DeleteKey(kCatalogueKey);
    hive.CreateKey(kCatalogueKey);
    for (const auto& entry : s.catalogue) {
      // Entries flagged as not in the catalogue stay in memory but are never written.
      if (entry->flags & storage::kFlagNotInCatalogue) continue;
      EngineLog("Database: %s - %s\n", entry->name.c_str(), entry->path.c_str());
      hive.Set(kCatalogueKey, text::Cp1251ToUtf8(entry->name),
               reg::Value::String(text::Cp1251ToUtf8(entry->path)));
    }
    return true;
  });
  // The registry error code is returned as is; 0 means success.
  if (err != 0) {
    EngineLog("Can't create REG Key: HKEY_CURENT_USER\\SOFTWARE\\KVR! Error: 0x%x\n", err);
    EngineLog("}\nFailed!\n");
    return err;
  }
  EngineLog("}\nSuccess!\n");
  return 0;
}

int FindDatabase(std::optional<std::string_view> path, std::optional<std::string_view> name) {
  EngineState& s = State();
  std::string p, n;
  EngineLog("Finding database: %s, %s in %d databases\n", OrNull(path, &p), OrNull(name, &n),
            static_cast<int>(s.catalogue.size()));
  int found = -1;
  for (size_t i = 0; i < s.catalogue.size(); ++i) {
    const DatabaseEntry& e = *s.catalogue[i];
    // Names compare exactly and paths ignore case. An absent argument never matches, and the first
    // matching entry wins.
    if ((name && e.name == *name) || (path && text::EqualsIgnoreCase1251(e.path, *path))) {
      found = static_cast<int>(i);
      break;
    }
  }
  EngineLog("Found: %d\n", found);
  return found;
}

bool NameClashesInStore(std::string_view name) {
  const std::string stored = text::Cp1251ToUtf8(name);
  for (const auto& entry : State().catalogue)
    if (entry->name != name && reg::NamesEqual(text::Cp1251ToUtf8(entry->name), stored)) return true;
  return false;
}

int AddDatabase(std::string path, std::string name) {
  EngineState& s = State();
  auto entry = std::make_unique<DatabaseEntry>();
  entry->path = std::move(path);
  entry->name = std::move(name);
  s.catalogue.push_back(std::move(entry));
  // The registry is updated at once, but its error code is not passed on.
  SaveParameters();
  return static_cast<int>(s.catalogue.size() - 1);
}

int CreateDatabase(std::string_view path, std::string_view name) {
  EngineState& s = State();
  if (FindDatabase(path, name) >= 0 || NameClashesInStore(name)) return -1;

  std::string full;
  // A path starting with a slash or backslash is kept whole. Otherwise only its last component is
  // placed in defPath, so "sub\x.db" with defPath "/srv/q" gives "/srv/q/x.db".
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) {
    full = path;
  } else {
    size_t cut = path.find_last_of("\\/");
    std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (file.empty() || file == "." || file == "..") return -1;
    full = s.parameters.defPath;
    if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
    full += file;
  }
  // The length limit applies to the final path, which is what gets stored.
  if (full.size() > kMaxNameLength) return -1;
  EngineLog("Creating new Database %s - %s\n", std::string(name).c_str(), full.c_str());

  // A database left at this path before must not lend its page tables to
  // the new one, so its companions go as well.
  RemoveDatabaseFiles(full);
  // The entry is saved to the registry before its files open, so a failed open must remove it and
  // save again.
  int index = AddDatabase(full, std::string(name));
  DatabaseEntry& entry = *s.catalogue[index];
  entry.files = std::make_unique<storage::DatabaseFiles>(FsPath(full), entry.name);
  // The creator counts as the first user, so the files stay open after this call until
  // CloseDatabase.
  entry.userCount = 1;
  if (!entry.files->Open()) {
    entry.userCount = 0;
    RemoveEntry(static_cast<uint32_t>(index));
    SaveParameters();
    return -1;
  }
  OpenAttachedData(entry);
  // A new database gets its header record and header page written right after the open.
  entry.files->CreateHeaderRecord();
  entry.files->WriteHeaderPage();
  entry.flags = entry.files->flags();
  return index;
}

int OpenDatabase(std::string_view name) {
  EngineState& s = State();
  EngineLog("Opening Database %s...\n{\n", std::string(name).c_str());
  // The database is looked up by name only.
  int index = FindDatabase(std::nullopt, name);
  if (index < 0) {
    EngineLog("}\nFailed (not found)!\n");
    return -1;
  }
  DatabaseEntry& entry = *s.catalogue[index];
  if (entry.status & KVR_FLAG_NOREAD) {
    EngineLog("DataBase have KVR_FLAG_NOREAD Status!\n");
    return -1;
  }
  if (entry.userCount > 0) {
    EngineLog("Handles are already open.");
    ++entry.userCount;
  } else {
    // The files object is made on the first open only and kept after closing, since CloseFiles
    // closes it without dropping it.
    if (!entry.files) entry.files = std::make_unique<storage::DatabaseFiles>(FsPath(entry.path), entry.name);
    entry.userCount = 1;
    if (!entry.files->Open()) {
      // A failed open leaves the user count at 0, so a later open tries again.
      entry.userCount = 0;
      EngineLog("}\nFailed (disk error)!\n");
      return -1;
    }
    OpenAttachedData(entry);
    entry.flags = entry.files->flags();
  }
  EngineLog("}\nSuccess!\n");
  return index;
}

int CloseDatabase(uint32_t index) {
  EngineState& s = State();
  if (index >= s.catalogue.size()) {
    EngineLog("}\nFailed!\n");
    return -1;
  }
  DatabaseEntry& entry = *s.catalogue[index];
  // Closing an entry with no users does nothing and still reports success; only the last user
  // closes the files.
  if (entry.userCount > 0) {
    uint32_t records = entry.files ? entry.files->record_count() : 0;
    EngineLog("Closing Database %s with %d records (%d users left)...\n{\n", entry.name.c_str(),
              static_cast<int>(records), static_cast<int>(entry.userCount - 1));
    if (--entry.userCount == 0) CloseFiles(entry);
  }
  EngineLog("}\nSuccess!\n");
  return 0;
}

// Closes the files regardless of how many users remain.
void CloseDatabaseCompletely(DatabaseEntry& entry) {
  CloseFiles(entry);
  entry.userCount = 0;
}

void DropMissingDatabases() {
  EngineState& s = State();
  for (size_t i = 0; i < s.catalogue.size();) {
    const DatabaseEntry& e = *s.catalogue[i];
    // An open database keeps its entry: connections hold its index and
    // its files are still open.
    if (e.userCount == 0 && !IsFile(FsPath(e.path))) {
      // There is no increment after a removal, because the erase shifts the next entry into slot
      // i.
      RemoveEntry(static_cast<uint32_t>(i));
    } else {
      ++i;
    }
  }
}

int DeleteDatabase(uint32_t index, bool force) {
  EngineState& s = State();
  // Returns 0 for an invalid index, or for an open database without force, and 1 once the entry is
  // removed.
  if (s.catalogue.empty() || index >= s.catalogue.size()) return 0;
  DatabaseEntry& entry = *s.catalogue[index];
  EngineLog("WARNING! Deleting Database %s !\n", entry.name.c_str());
  if (entry.userCount > 0) {
    if (!force) {
      EngineLog("Can't Delete Database %s , becuse it is still opened!\n", entry.name.c_str());
      return 0;
    }
    CloseDatabaseCompletely(entry);
  }
  RemoveDatabaseFiles(entry.path);

  // The database's own folder (named like the main file without its
  // extension) goes too when nothing else is left in it.
  std::filesystem::path main(FsPath(entry.path));
  std::string base = main.stem().string();
  std::filesystem::path folder = main.parent_path();
  // Example: "/data/books/books.db" has stem "books" in folder "books", so the folder is removed.
  // When other files remain there, rmdir fails and the failure is only logged.
  if (!base.empty() &&
      text::EqualsIgnoreCase1251(text::Utf8ToCp1251(folder.filename().string()),
                                 text::Utf8ToCp1251(base))) {
    if (::rmdir(folder.c_str()) != 0)
      EngineLog("Error removing database directory %s: 0x%x\n",
                text::Utf8ToCp1251(folder.string()).c_str(), static_cast<unsigned>(errno));
  }
  // The entry leaves memory only; the registry keeps it until the next SaveParameters.
  RemoveEntry(index);
  return 1;
}

void DisconnectAll(uint32_t index) {
  EngineState& s = State();
  EngineLog("Disconnect all users %d\n", static_cast<int>(index));
  if (index >= s.catalogue.size()) return;
  for (ConnectionEntry& c : s.connections) {
    // Only connections whose first database is index are dropped.
    if (c.id == 0 || c.databaseCount == 0 || c.databases[0] != index) continue;
    // The connection's other databases lose this user.
    for (uint32_t k = 1; k < c.databaseCount; ++k) CloseDatabase(c.databases[k]);
    c.Free();
  }
}

}  // namespace qelix::service
