// A sector allocation table: the FAT for regular sectors, the mini FAT for
// 64-byte mini sectors. Entry i holds the number of the sector that follows
// sector i in its chain, or a marker (end of chain, free, FAT, DIFAT).
//
// Each sector has one owner: the table marks every sector that a walked or
// allocated chain holds as claimed, so a second chain running into it (a
// cycle, or two streams sharing sectors) is caught, and all cached chains
// together never hold more entries than the table.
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

  // Follows the chain from `start` to the end-of-chain marker into `chain`
  // and claims its sectors. Every sector must be below `limit` and not yet
  // claimed. The first `needed` sectors must be sound (else kCorrupt, and
  // nothing is claimed); a damaged tail after them is cut off, since
  // nothing readable lives there.
  Error Walk(uint32_t start, uint32_t limit, uint64_t needed, std::vector<uint32_t>* chain);

  // Claims a sector that holds a table itself; false when already claimed.
  bool Claim(uint32_t i);

  // The lowest free entry at or above the search hint, claimed, or
  // kFreeSector when there is none.
  uint32_t FindFree();
  // Marks the entry free and releases its claim.
  void Free(uint32_t i);

  // Numbers of blocks changed since the last call; clears the marks.
  std::vector<uint32_t> TakeDirtyBlocks();
  // Highest entry that is not free, or -1 when all are.
  int64_t LastUsed() const;

 private:
  void MarkDirty(uint32_t i);

  uint32_t per_block_;
  std::vector<uint32_t> entries_;
  std::vector<bool> dirty_;    // per block
  std::vector<bool> claimed_;  // per entry
  uint32_t free_hint_ = 0;
};

}  // namespace qelix::cfb
