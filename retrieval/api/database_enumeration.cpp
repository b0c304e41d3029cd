/*
 * Lists one stored database folder and reads its files back. StoredFolderOf turns the search path
 * into the stored folder, and OpenDatabaseEnumeration fetches that folder's listing from the
 * engine as an item block. ParseListing turns the listing into entries, and DatabaseEnumeration
 * hands them out one by one. It keeps the engine, connection and folder so that ReadCurrent can
 * later fetch the current file's own block by folder plus name. ReadCurrent only works after Next,
 * because the current entry is the one just before position_.
 */
#include "retrieval/api/database_enumeration.h"

#include <cstring>

#include "retrieval/api/engine_link.h"
#include "retrieval/api/item_block.h"
#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

// Name of the engine's counter stream; ParseListing reads its size line but leaves it out of the
// entries.
constexpr std::string_view kCounterStream = "D.a.t.a.S.t.r.e.a.m0";

// Reads the leading decimal digits and stops at the first non-digit, so "42\r" gives 42 and "x"
// gives 0. The bound stops accumulating before v * 10 + 9 could overflow, keeping the value read
// so far.
uint64_t ParseSize(std::string_view line) {
  uint64_t v = 0;
  for (char c : line) {
    if (c < '0' || c > '9' || v > UINT64_MAX / 10 - 9) break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

class DatabaseEnumeration : public Enumeration {
 public:
  DatabaseEnumeration(IKVRFlat* engine, uint32_t connectionId, std::string folder,
                      std::vector<ListingEntry> entries)
      : engine_(engine), connectionId_(connectionId), folder_(std::move(folder)),
        entries_(std::move(entries)) {}

  // Zero-filling clears the times and reserved fields, which listings do not carry. A folder gets
  // only the directory attribute and size 0; a file gets its listed size, split into halves by
  // SetItemSize.
  bool Next(FindItem* item) override {
    if (position_ >= entries_.size()) return false;
    const ListingEntry& entry = entries_[position_++];
    std::memset(item, 0, sizeof *item);
    SetItemName(item, entry.name);
    if (entry.folder) item->attributes = kAttrDirectory;
    else SetItemSize(item, entry.size);
    return true;
  }

  // The current entry is entries_[position_ - 1], so this fails before the first Next and for
  // folders. A stored item larger than capacity fails. The rest of the buffer is zeroed, so a
  // 10-byte item in a 16-byte buffer leaves 6 zero bytes.
  bool ReadCurrent(uint8_t* buffer, uint32_t capacity) override {
    if (position_ == 0 || entries_[position_ - 1].folder) return false;
    std::vector<uint8_t> block;
    std::span<const uint8_t> item;
    if (!FetchDataFile(engine_, connectionId_, folder_ + entries_[position_ - 1].name, &block) ||
        !ItemBytes(block, &item) || item.size() > capacity)
      return false;
    std::memcpy(buffer, item.data(), item.size());
    std::memset(buffer + item.size(), 0, capacity - item.size());
    return true;
  }

 private:
  IKVRFlat* engine_;
  uint32_t connectionId_;
  std::string folder_;
  std::vector<ListingEntry> entries_;
  // Index of the next entry to hand out; the current entry sits just before it.
  size_t position_ = 0;
};

}  // namespace

// First pass: splits the text on '\n' and drops one trailing '\r' per line, so "a\r\nb" gives "a"
// and "b". A final '\n' adds no empty line, because the loop stops once the text is used up.
std::vector<ListingEntry> ParseListing(std::string_view listing) {
  std::vector<std::string_view> lines;
  while (!listing.empty()) {
    size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
  }
  std::vector<ListingEntry> entries;
  // Second pass: empty lines are skipped, and a name ending in a separator is a folder with no
  // size line. Any other name takes the next line as its size, or 0 when it is the last line.
  // "sub\", "doc.txt", "42" gives the folder "sub" and the file "doc.txt" of size 42.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name = lines[i];
    if (name.empty()) continue;
    if (IsSeparator(name.back())) {
      name.remove_suffix(1);
      entries.push_back({std::string(name), true, 0});
      continue;
    }
    uint64_t size = i + 1 < lines.size() ? ParseSize(lines[++i]) : 0;
    if (name != kCounterStream) entries.push_back({std::string(name), false, size});
  }
  return entries;
}

bool StoredFolderOf(std::string_view searchPath, std::string* folder) {
  if (!IsDatabasePath(searchPath)) return false;
  std::string_view rest = searchPath.substr(5);
  size_t separator = 0;
  while (separator < rest.size() && !IsSeparator(rest[separator])) ++separator;
  if (separator == 0 || separator == rest.size()) return false;
  rest.remove_prefix(separator + 1);
  // Only a literal trailing "*.*" is cut; any other pattern stays in the folder text. Backslashes
  // then become '/' for the engine.
  if (rest.ends_with("*.*")) rest.remove_suffix(3);
  folder->assign(rest);
  for (char& c : *folder)
    if (c == '\\') c = '/';
  return true;
}

// The listing of a folder is fetched under the folder name plus ".", which is just "." for the
// root. A listing that parses to no entries gives null, so a caller never gets an enumeration with
// nothing to return.
std::unique_ptr<Enumeration> OpenDatabaseEnumeration(std::string_view searchPath,
                                                     IKVRFlat* engine, uint32_t connectionId) {
  std::string folder;
  std::vector<uint8_t> block;
  std::span<const uint8_t> listing;
  if (engine == nullptr || connectionId == 0 || !StoredFolderOf(searchPath, &folder) ||
      !FetchDataFile(engine, connectionId, folder + ".", &block) || !ItemBytes(block, &listing))
    return nullptr;
  std::vector<ListingEntry> entries = ParseListing(
      std::string_view(reinterpret_cast<const char*>(listing.data()), listing.size()));
  if (entries.empty()) return nullptr;
  return std::make_unique<DatabaseEnumeration>(engine, connectionId, std::move(folder),
                                               std::move(entries));
}

}  // namespace qelix::draxil
