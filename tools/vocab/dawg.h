// Reader of the word DAWG files of the Russian morphology dictionary.
//
// A file holds a double-array dictionary (u32 unit count, then the units)
// followed by its guide (u32 unit count, then two bytes per unit: the
// label of the first child and of the next sibling). Keys are byte strings;
// ForEachKey walks them all in byte order. Every unit index is checked
// against the tables, so a damaged file ends the walk with false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::vocabgen {

class Dawg {
 public:
  // False when the file is missing or its tables are cut short.
  bool Load(const std::string& path);

  // Calls `visit` with every key; false when the structure is damaged.
  bool ForEachKey(const std::function<void(std::string_view)>& visit) const;

 private:
  bool Follow(uint8_t label, uint32_t& index) const;
  bool HasValue(uint32_t index) const { return (units_[index] >> 8) & 1; }

  std::vector<uint32_t> units_;
  std::vector<uint8_t> guide_;  // child, sibling per unit
};

}  // namespace qelix::vocabgen
