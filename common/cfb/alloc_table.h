// A sector allocation table: the FAT for regular sectors, the mini FAT for
// 64-byte mini sectors. Entry i holds the number of the sector that follows
// sector i in its chain, or a marker (end of chain, free, FAT, DIFAT).
//
// The table remembers which of its on-disk sectors changed since the last
// TakeDirtyBlocks(), so a commit rewrites only those.
#pragma once

#include <cstdint>
#include <vector>

#include "common/cfb/status.h"

namespace qelix::cfb {

class AllocTable {
 public:
  explicit AllocTable(uint32_t entries_per_block) : per_block_(entries_per_block) {}

  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  uint32_t entries_per_block() const { return per_block_; }
  uint32_t Get(uint32_t i) const { return entries_[i]; }
  void Set(uint32_t i, uint32_t value);

  // Appends one block of free entries.
  void AddBlock();
  // Replaces the table with `entries` as read from the file (all clean).
  void Assign(std::vector<uint32_t> entries);

  // Follows the chain from `start` to the end-of-chain marker into `chain`.
  // Every sector must be below `limit`, and a sector met twice is a cycle.
  // The first `needed` sectors must be sound (else kCorrupt); a damaged
  // tail after them is cut off, since nothing readable lives there.
  Error Walk(uint32_t start, uint32_t limit, uint64_t needed, std::vector<uint32_t>* chain);

  // The lowest free entry at or above the search hint, or kFreeSector.
  uint32_t FindFree();
  void Free(uint32_t i);

  // Numbers of blocks changed since the last call; clears the marks.
  std::vector<uint32_t> TakeDirtyBlocks();
  // Highest entry that is not free, or -1 when all are.
  int64_t LastUsed() const;

 private:
  void MarkDirty(uint32_t i);

  uint32_t per_block_;
  std::vector<uint32_t> entries_;
  std::vector<bool> dirty_;   // per block
  std::vector<bool> visited_;  // scratch for Walk, all false between calls
  uint32_t free_hint_ = 0;
};

}  // namespace qelix::cfb
