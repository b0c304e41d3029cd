// Database management on the engine's side, without widgets: sizes as the
// dialogs show them, deleting a database with its saved results, importing
// a database file, the merge name rules, ending a database's connections
// and copying its files out. Each operation answers the message to show,
// empty when it went well.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "app/qelix/session.h"

namespace qelix::app {

// "%.1f Mb" above 1 MiB, else "%.1f Kb".
QString SizeWithUnit(double bytes);

// The registry key (current user) holding a database's saved results.
std::string SavedResultsKey(const std::string& display_name);

// Deletes the catalogue database of `row` from disk and its saved-results
// key. The caller has closed it and reloads the catalogue.
QString DeleteDatabase(engine::Client& client, const CatalogueRow& row);

// Adds the database file `file` to the catalogue as `name` after the
// checks against the catalogue; with `sources`, writes them as "CrPath"
// and over every "P0".."P9" the database holds as a string. The session's
// catalogue is read anew.
QString ImportDatabase(Session& session, const std::string& file, const std::string& name,
                       const std::string& sources);

struct MergeRequest {
  std::string source1, source2, target;
  bool new_target = true;
  bool delete_sources = false;
};
// Whether a new merge target may be called `name`.
bool IsValidNewName(const std::string& name);
// The checks of a merge against the catalogue; empty when it may start.
QString CheckMerge(const Session& session, const MergeRequest& request);
// The file of a new database NAME in `database_folder` (a merge target, a
// created database): FOLDER/NAME/NAME.kvr.
std::string DatabaseFilePath(const std::string& database_folder, const std::string& name);

// CloseAll on `name` through a connection of its own.
QString TerminateConnections(engine::Client& client, const std::string& name);

// The files of the database whose main file is `base_path` that exist:
// the main file, ".ss", ".mds", ".dbp", then the derived companions the
// engine keeps beside them (real pages, dates, fields, vocabulary).
std::vector<std::string> DatabaseFiles(const std::string& base_path);
// Copies the database files into `target` (made when missing) and, with
// `include_sources`, each folder of `sources` (split at ";") into
// TARGET/Src1, TARGET/Src2, ...
QString CopyDatabase(const std::string& base_path, const std::string& sources, const std::string& target,
                     bool include_sources);

}  // namespace qelix::app
