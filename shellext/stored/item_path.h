// Item paths of the virtual folder: a database name, then a path in that
// database's tree of stored files ("Docs/home/anna/report.doc"), and how
// the names the engine lists are shown.
//
// The engine lists element names (cut to the element length, ':' stored
// as '$'). The folder shows them as listed, except that a folder at a
// database's top whose second character is '$' (a drive, "C$") shows with
// a colon ("C:"). A shown name is found again by that name, else by the
// element name the engine makes of it, so a long name written through the
// folder is found under the name it was given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qelix/engine/client.h"

namespace qelix::fendrel {

struct ItemPath {
  std::string database;             // empty: the top, which lists the databases
  std::vector<std::string> folders;  // path components inside the database

  bool IsTop() const { return database.empty(); }
  bool IsDatabase() const { return !database.empty() && folders.empty(); }
  // The path inside the database, components joined with '/' ("" for its top).
  std::string Inside() const;
  std::string Name() const;  // the last component, or the database name
  ItemPath Parent() const;
  ItemPath Child(const std::string& name) const;
  // "Docs/home/anna", or "" for the top.
  std::string Text() const;
};

// Splits a path of '/'-separated components; empty components are
// skipped. nullopt when a component is "." or "..".
std::optional<ItemPath> ParseItemPath(std::string_view path);

// Whether `name` may be a component of an item path: not empty, not "."
// or "..", no '/' and no zero byte.
bool IsPlainName(std::string_view name);

// Whether the engine can store `name` as it is: every character has a
// Windows-1251 byte.
bool Representable(std::string_view name);

// A folder's listing as the folder shows it: the storage's own elements
// left out at a database's top, names as shown, each found by name.
class ShownListing {
 public:
  ShownListing() = default;
  ShownListing(std::vector<engine::StoredEntry> listed, bool top);

  const std::vector<engine::StoredEntry>& entries() const { return entries_; }
  // The entry named `name`: by its shown name, else by the element name
  // the engine makes of `name`. nullptr when none.
  const engine::StoredEntry* Find(std::string_view name) const;

 private:
  std::vector<engine::StoredEntry> entries_;
  std::unordered_map<std::string, size_t> by_name_;
};

// The bytes of a stored file: the stream length less the item header
// (the exact count of a compressed item is known once it is read).
uint64_t ShownSize(const engine::StoredEntry& entry);

// Where "Extract" writes a stored file back: the folders of its path
// inside the database, without a leading drive ("C$", "C:"), below the
// file-system root. For "C$/Reports/a.doc" that is {"Reports"}.
std::vector<std::string> OriginFolders(const ItemPath& file);

}  // namespace qelix::fendrel
