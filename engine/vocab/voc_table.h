// VocTable: a sorted array of VocEntry with exact lookup in word order.
//
// The array keeps one spare empty entry in front of entry 0, so that the
// uniform bisection may read "position 0" as an empty word. Lookup uses a
// step table that every change rebuilds for the new entry count; it answers
// the index of an entry equal to the word, or -1.
// Within a run of equal forms any member of the run may be answered; see
// RunOf. The table serves the global vocabulary, its stop list and the
// field table of the index builder.
//
// Not thread-safe while being changed; concurrent const calls are safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/vocab/voc_entry.h"

namespace qelix::vocab {

class VocTable {
 public:
  VocTable();

  size_t size() const { return slots_.size() - 1; }
  bool empty() const { return size() == 0; }
  const VocEntry& operator[](size_t i) const { return slots_[i + 1]; }
  const VocEntry* data() const { return slots_.data() + 1; }

  // Replaces the contents; entries must already be in word order.
  void Assign(std::vector<VocEntry> entries);
  void Append(const VocEntry& entry);
  void Clear();

  // Index of an entry whose form equals `word` in word order, or -1.
  // Words longer than 24 bytes are never found.
  int64_t Lookup(std::string_view word) const;
  // The same for an already padded 24-byte word.
  int64_t LookupPadded(const char* word) const;

  // The run of entries that share the form of entry `i`: [first, last].
  std::pair<size_t, size_t> RunOf(size_t i) const;

 private:
  void RebuildSteps();

  std::vector<VocEntry> slots_;  // slots_[0] is the spare empty entry
  std::vector<uint32_t> steps_;
};

}  // namespace qelix::vocab
