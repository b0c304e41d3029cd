/*
 * Builds and takes apart item paths of the virtual folder and turns engine listings into what the
 * folder shows. ItemPath moves between levels with Child and Parent: the first name below the top
 * becomes the database and later names go onto `folders`. ParseItemPath rebuilds one from text.
 * ShownListing indexes a listing by shown name, with a fallback through the engine's element name,
 * and OriginFolders maps a stored file back to the folders Extract writes to.
 */
#include "shellext/stored/item_path.h"

#include "common/text/text.h"

namespace qelix::fendrel {

namespace {

// A letter then '$' or ':', as in "C$" or "d:".
bool IsDrive(std::string_view name) {
  return name.size() == 2 && (name[1] == '$' || name[1] == ':') &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? "/" : "") + parts[i];
  return text;
}

}  // namespace

std::string ItemPath::Inside() const { return Joined(folders, folders.size()); }

std::string ItemPath::Name() const { return folders.empty() ? database : folders.back(); }

// The parent of a database is the top, and the top is its own parent.
ItemPath ItemPath::Parent() const {
  ItemPath parent = *this;
  if (!parent.folders.empty()) parent.folders.pop_back();
  else parent.database.clear();
  return parent;
}

ItemPath ItemPath::Child(const std::string& name) const {
  ItemPath child = *this;
  if (child.database.empty()) child.database = name;
  else child.folders.push_back(name);
  return child;
}

std::string ItemPath::Text() const {
  if (database.empty()) return "";
  return folders.empty() ? database : database + "/" + Inside();
}

bool IsPlainName(std::string_view name) {
  // The explicit length keeps the zero byte in the searched set; a plain literal would end at it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<ItemPath> ParseItemPath(std::string_view path) {
  ItemPath item;
  size_t begin = 0;
  // `<=` lets the text after the last '/' count as a part. "/Docs//a/" gives parts "", "Docs", "",
  // "a" and "", so the database is Docs and the folders are {a}; "" gives the top.
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty()) continue;
    if (!IsPlainName(part)) return std::nullopt;
    if (item.database.empty()) item.database = part;
    else item.folders.emplace_back(part);
  }
  return item;
}

bool Representable(std::string_view name) {
  // Round-tripping through Windows-1251 changes a name exactly when some character has no byte
  // there.
  return text::Cp1251ToUtf8(text::Utf8ToCp1251(name)) == name;
}

ShownListing::ShownListing(std::vector<engine::StoredEntry> listed, bool top) {
  entries_.reserve(listed.size());
  for (engine::StoredEntry& entry : listed) {
    if (top && engine::IsStorageElement(entry.name)) continue;
    // A name the folder cannot show as a component is left out.
    if (!IsPlainName(entry.name)) continue;
    // A top-level folder "C$" is shown and indexed as "C:".
    if (top && entry.folder && entry.name.size() >= 2 && entry.name[1] == '$') entry.name[1] = ':';
    // With duplicate names the first entry wins and later ones are dropped.
    if (!by_name_.emplace(entry.name, entries_.size()).second) continue;
    entries_.push_back(std::move(entry));
  }
}

const engine::StoredEntry* ShownListing::Find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  // The fallback runs only for names the engine can store, and only when its element name differs
  // from the name itself.
  if (it == by_name_.end() && Representable(name)) {
    const std::string stored = engine::StoredElementName(name);
    if (stored != name) it = by_name_.find(stored);
  }
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

uint64_t ShownSize(const engine::StoredEntry& entry) {
  // Folders, and entries shorter than the header, show 0 rather than wrapping below zero.
  if (entry.folder || entry.size < engine::stored::kBlockHeaderSize) return 0;
  return entry.size - engine::stored::kBlockHeaderSize;
}

std::vector<std::string> OriginFolders(const ItemPath& file) {
  std::vector<std::string> folders = file.folders;
  if (!folders.empty()) folders.pop_back();
  // For "C$/Reports/a.doc" the folders {"C$","Reports","a.doc"} lose "a.doc" and then "C$",
  // leaving {"Reports"}.
  if (!folders.empty() && IsDrive(folders.front())) folders.erase(folders.begin());
  return folders;
}

}  // namespace qelix::fendrel
