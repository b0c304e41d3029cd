/*
 * Numbers field names in an ordered map, writes the map as fixed-size entries, and reads such a
 * file back as a vocabulary table whose names FieldNames lists one per line.
 */
#include "engine/index/field_table.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/index/file_io.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

uint32_t FieldTree::Insert(std::string_view name) {
  Name key{};
  std::memcpy(key.data(), name.data(), std::min(name.size(), key.size()));
  auto [it, added] = nodes_.try_emplace(key);
  // Numbers come from the map size right after the insert, so the first new name gets 1 and the
  // second gets 2; a repeat only raises its count.
  if (added) it->second.number = static_cast<uint32_t>(nodes_.size());
  ++it->second.count;
  return it->second.number;
}

bool FieldTree::Write(const std::string& path) const {
  std::FILE* f = CreateForWriting(path);
  if (!f) return false;
  // Entries go out in the map's word order, not number order, each carrying its number.
  for (const auto& [name, node] : nodes_) {
    uint8_t entry[vocab::kEntryBytes];
    storage::PutU32(entry, node.number);
    std::memcpy(entry + 4, name.data(), name.size());
    if (std::fwrite(entry, 1, sizeof entry, f) != sizeof entry) break;
  }
  return std::fclose(f) == 0;
}

std::optional<vocab::VocTable> LoadFieldTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A trailing partial entry is dropped: 60 bytes give two 28-byte entries.
  std::vector<vocab::VocEntry> entries(bytes.size() / vocab::kEntryBytes);
  if (!entries.empty()) std::memcpy(entries.data(), bytes.data(), entries.size() * vocab::kEntryBytes);
  vocab::VocTable table;
  table.Assign(std::move(entries));
  return table;
}

std::string FieldNames(const vocab::VocTable& table) {
  std::string out;
  for (size_t i = 0; i < table.size(); ++i) {
    out += table[i].form();
    out += '\n';
  }
  return out;
}

}  // namespace qelix::index
