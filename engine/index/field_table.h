// The field table: numbered names of the record members seen by the
// vocabulary pass, stored as ".ff" next to the database.
//
// FieldTree numbers names in order of first appearance (1, 2, ...). A name
// is its first 24 bytes (a longer name is cut without terminator); names
// compare in vocabulary word order (bit 0x20 cleared, up to the first NUL),
// so member names that differ only in letter case share a number.
// The ".ff" file holds one 28-byte entry per name in that order: u32 field
// number, then the 24 name bytes - the layout of a vocabulary entry, so it
// is searched with the vocabulary table's lookup.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/vocab/voc_table.h"

namespace qelix::index {

class FieldTree {
 public:
  // The field number of `name`, adding it when new.
  uint32_t Insert(std::string_view name);
  size_t size() const { return nodes_.size(); }

  // Writes the ".ff" file; false when it cannot be created. A short write
  // ends the file there.
  bool Write(const std::string& path) const;

 private:
  using Name = std::array<char, vocab::kWordBytes>;
  struct Order {
    bool operator()(const Name& a, const Name& b) const { return vocab::CompareWords(a.data(), b.data()) < 0; }
  };
  struct Node {
    uint32_t count = 0;
    uint32_t number = 0;
  };
  std::map<Name, Node, Order> nodes_;
};

// Loads a ".ff" file as a table whose entry codes are field numbers;
// nullopt when it cannot be read.
std::optional<vocab::VocTable> LoadFieldTable(const std::string& path);

// The names of a field table, each followed by "\n".
std::string FieldNames(const vocab::VocTable& table);

}  // namespace qelix::index
