/*
 * Engine-side database tasks used by the dialogs and commands; each returns the text to show,
 * empty on success. Deleting removes the saved-results registry key before asking the engine for a
 * hard delete. Importing adds the file, rereads the catalogue and may rewrite source paths through
 * a fresh connection. Copying collects the main file and its existing companions, then can copy
 * the source folders. The path helpers build a new database's file path and the companion names
 * that the copy uses.
 */
#include "app/qelix/database_admin.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/qelix/strings.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"

namespace qelix::app {

namespace {

namespace fs = std::filesystem;
using engine::Status;

constexpr const char* kSavedResultsKey = "Software\\KVRmachine\\Settings\\SavedResults";
constexpr int kRootValues = 10;  // "P0".."P9"

// The file beside `base_path` with its last extension replaced by `ext`.
std::string Companion(const std::string& base_path, const char* ext) {
  fs::path p(base_path);
  // Example: "/x/db/db.kvr" with ".ss" gives "/x/db/db.ss".
  p.replace_extension(ext);
  return p.string();
}

}  // namespace

QString SizeWithUnit(double bytes) {
  // Exactly 1048576 bytes still shows as "1024.0 Kb"; 2097152 bytes shows "2.0 Mb" and 512 bytes
  // shows "0.5 Kb".
  const bool mb = bytes > 1048576.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", mb ? bytes / 1048576.0 : bytes / 1024.0);
  return QString::fromUtf8(text) + QLatin1Char(' ') + Str(mb ? kStrMb : kStrKb);
}

std::string SavedResultsKey(const std::string& display_name) {
  return std::string(kSavedResultsKey) + "\\" + display_name;
}

QString DeleteDatabase(engine::Client& client, const CatalogueRow& row) {
  // A name holding a backslash would name another key; such a name never
  // had saved results of its own.
  if (!row.display_name.empty() && row.display_name.find('\\') == std::string::npos) {
    // The registry key is removed before the engine delete and stays removed even when that delete
    // fails.
    registry::Update(registry::Hive::kCurrentUser, [&](registry::HiveData& hive) {
      return hive.DeleteKey(SavedResultsKey(row.display_name));
    });
  }
  const base::Credentials c = base::MakeCredentials();
  if (client.flat().HardDeleteDataBase(c.login, c.password, row.name, 0) != com::S_OK)
    return Str(kStrCantDeleteDatabase);
  return QString();
}

QString ImportDatabase(Session& session, const std::string& file, const std::string& name,
                       const std::string& sources) {
  if (session.FindEntry(name) >= 0) return Str(kStrNameExists);
  // A file already catalogued under another name is refused, and the message names that entry.
  if (const int same = session.FindEntryByFile(file); same >= 0)
    return Str(kStrFileInCatalogue).replace(QStringLiteral("%s"), QString::fromStdString(session.catalogue()[same].name));
  if (session.client()->flat().AddDataBase(file, name, 0) != com::S_OK) return Str(kStrImportError);
  // The catalogue is reread at once, so the added entry counts even if the source rewrite below
  // fails.
  session.LoadCatalogue();
  if (sources.empty()) return QString();
  std::unique_ptr<engine::Connection> connection;
  if (!session.client()->Open(name, &connection).ok()) return Str(kStrImportError);
  connection->SetValue(engine::value_name::kCreationPath, com::Variant::String(sources));
  // Only root values the database already holds as strings are overwritten; missing or non-string
  // ones are left alone.
  for (int n = 0; n < kRootValues; ++n) {
    const std::string root = engine::value_name::kRootPrefix + std::to_string(n);
    com::Variant value;
    if (connection->Value(root, &value).ok() && value.IsString())
      connection->SetValue(root, com::Variant::String(sources));
  }
  session.LoadCatalogue();
  return QString();
}

bool IsValidNewName(const std::string& name) {
  return !name.empty() && name.find_first_of("\t\n\r\\/%:*?,;") == std::string::npos;
}

QString CheckMerge(const Session& session, const MergeRequest& request) {
  if (session.FindEntry(request.source1) < 0 || session.FindEntry(request.source2) < 0)
    return Str(kStrBadMergeNames);
  // Two names that resolve to the same entry are refused as sources.
  if (session.FindEntry(request.source1) == session.FindEntry(request.source2)) return Str(kStrMergeSameSources);
  if (request.new_target) {
    if (!IsValidNewName(request.target)) return Str(kStrBadName);
    if (session.FindEntry(request.target) >= 0) return Str(kStrNameExists);
  } else if (session.FindEntry(request.target) < 0) {
    return Str(kStrBadMergeNames);
  }
  return QString();
}

std::string DatabaseFilePath(const std::string& database_folder, const std::string& name) {
  std::string folder = database_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // An empty folder gives the relative "name/name.kvr"; a missing trailing '/' is added.
  return folder + name + "/" + name + ".kvr";
}

QString TerminateConnections(engine::Client& client, const std::string& name) {
  std::unique_ptr<engine::Connection> connection;
  const Status opened = client.Open(name, &connection);
  // Access denied, on opening or on CloseAll, gives the rights message; any other failure gives
  // the generic one.
  if (!opened.ok()) return Str(opened.code() == com::E_ACCESSDENIED ? kStrNoRights : kStrCantTerminate);
  const com::HRESULT hr = client.flat().CloseAll(connection->id());
  if (hr == com::E_ACCESSDENIED) return Str(kStrNoRights);
  if (hr != com::S_OK) return Str(kStrCantTerminate);
  return QString();
}

std::vector<std::string> DatabaseFiles(const std::string& base_path) {
  std::vector<std::string> files;
  std::error_code ec;
  // The shared error code only makes a failed check count as an absent file.
  if (fs::is_regular_file(base_path, ec)) files.push_back(base_path);
  for (const char* ext : {".ss", ".mds", ".dbp", ".rpp", ".date", ".ff", ".voc"}) {
    const std::string path = Companion(base_path, ext);
    if (fs::is_regular_file(path, ec)) files.push_back(path);
  }
  return files;
}

QString CopyDatabase(const std::string& base_path, const std::string& sources, const std::string& target,
                     bool include_sources) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return QString::fromStdString(target + ": " + ec.message());
  for (const std::string& file : DatabaseFiles(base_path)) {
    fs::copy_file(file, fs::path(target) / fs::path(file).filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) return QString::fromStdString(file + ": " + ec.message());
  }
  if (!include_sources) return QString();
  int n = 0;
  size_t at = 0;
  // Splits at ';' with `end` clamped to the size. "a;;b" copies a to Src1 and b to Src2: the empty
  // piece is skipped without using a number. An empty string copies nothing.
  while (at <= sources.size()) {
    const size_t end = std::min(sources.find(';', at), sources.size());
    const std::string folder = sources.substr(at, end - at);
    at = end + 1;
    if (folder.empty()) continue;
    const fs::path copy = fs::path(target) / ("Src" + std::to_string(++n));
    fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return QString::fromStdString(folder + ": " + ec.message());
  }
  return QString();
}

}  // namespace qelix::app
