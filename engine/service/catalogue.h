// The catalogue's internal operations. Every function here expects the
// engine lock to be held (engine_state.h). Indices are catalogue indices;
// names and paths are Windows-1251.
//
// The catalogue sits below the engine's methods (methods_*.cpp): it opens
// and closes a database's files together with what hangs on them (the
// index handle, the attached data storage) and loads the global
// vocabulary at start-up, and calls nothing of the method layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/service/engine_state.h"

namespace qelix::service {

// The file-system (UTF-8, '/'-separated) form of a stored Windows-1251 path.
std::string FsPath(std::string_view path);

// Server parameters and catalogue from / to HKEY_LOCAL_MACHINE
// "Software\KVR" (and its "SNL" subkey). Loading does nothing while a
// catalogue exists. Saving replaces the stored catalogue in one atomic
// write; it answers 0 or the store's error.
void LoadParameters();
int SaveParameters();

// The first entry whose name equals `name` exactly or whose path equals
// `path` ignoring case; -1 when none does. Absent arguments match nothing.
int FindDatabase(std::optional<std::string_view> path, std::optional<std::string_view> name);

// True when `name` differs from an entry's name only in letter case: the
// stored catalogue keeps value names the way the registry compares them, so
// such a pair could not both be saved.
bool NameClashesInStore(std::string_view name);

// Appends an entry (closed, userCount 0), saves the catalogue and answers
// the new index.
int AddDatabase(std::string path, std::string name);

// Creates the database files of a new entry and opens it with one user;
// -1 when the path or name is taken or the files cannot be made.
int CreateDatabase(std::string_view path, std::string_view name);

// Opens by name (counting users); -1 when unknown, unreadable or failing.
int OpenDatabase(std::string_view name);

// Counts one user down; the last one closes the files. -1 for a bad index.
int CloseDatabase(uint32_t index);

// Closes the files whatever the user count and sets it to 0.
void CloseDatabaseCompletely(DatabaseEntry& entry);

// Removes entries whose main data file no longer exists. Open entries stay.
void DropMissingDatabases();

// Deletes the files (and the database's own folder when empty) and
// removes the entry. 1 when done, 0 when refused or out of range.
int DeleteDatabase(uint32_t index, bool force);

// Frees every connection whose first database is `index` (no events).
void DisconnectAll(uint32_t index);

}  // namespace qelix::service
