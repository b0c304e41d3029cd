/*
 * Keeps a chain table's entries alongside two bitmaps: a claim per entry, so chains that are
 * walked or allocated never share a sector, and a dirty flag per on-disk block, set by Set and
 * AddBlock, so a commit rewrites only changed blocks. FindFree scans upward from a hint that Free
 * lowers and Assign resets, so repeated allocation does not rescan from entry zero.
 */
#include "common/cfb/alloc_table.h"

#include "common/cfb/format.h"

namespace qelix::cfb {

void AllocTable::Set(uint32_t i, uint32_t value) {
  entries_[i] = value;
  MarkDirty(i);
}

void AllocTable::AddBlock() {
  entries_.resize(entries_.size() + per_block_, format::kFreeSector);
  claimed_.resize(entries_.size());
  dirty_.push_back(true);
}

void AllocTable::Assign(std::vector<uint32_t> entries) {
  entries_ = std::move(entries);
  // Rounds up: with 128 entries per block, 300 entries give three blocks, all of them clean.
  dirty_.assign((entries_.size() + per_block_ - 1) / per_block_, false);
  claimed_.assign(entries_.size(), false);
  free_hint_ = 0;
}

Error AllocTable::Walk(uint32_t start, uint32_t limit, uint64_t needed,
                       std::vector<uint32_t>* chain) {
  chain->clear();
  if (limit > entries_.size()) limit = size();
  uint32_t sector = start;
  while (sector != format::kEndOfChain) {
    // A sector at or past limit, or one already claimed (a cycle back into this chain, or another
    // stream's sector), ends the walk as if the chain ended there.
    if (sector >= limit || claimed_[sector]) break;
    claimed_[sector] = true;
    chain->push_back(sector);
    sector = entries_[sector];
  }
  if (chain->size() < needed) {
    // Release the claims made so far, so a failed walk leaves every claim as it was.
    for (uint32_t s : *chain) claimed_[s] = false;
    chain->clear();
    return Error::kCorrupt;
  }
  return Error::kOk;
}

bool AllocTable::Claim(uint32_t i) {
  if (claimed_[i]) return false;
  claimed_[i] = true;
  return true;
}

uint32_t AllocTable::FindFree() {
  for (uint32_t i = free_hint_; i < entries_.size(); ++i) {
    // A damaged chain may end on an entry marked free; it stays that chain's.
    if (entries_[i] == format::kFreeSector && !claimed_[i]) {
      free_hint_ = i + 1;
      claimed_[i] = true;
      return i;
    }
  }
  // With the hint pinned at size(), the next call scans only entries that AddBlock appends, unless
  // Free lowers the hint.
  free_hint_ = size();
  return format::kFreeSector;
}

void AllocTable::Free(uint32_t i) {
  Set(i, format::kFreeSector);
  claimed_[i] = false;
  if (i < free_hint_) free_hint_ = i;
}

std::vector<uint32_t> AllocTable::TakeDirtyBlocks() {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < dirty_.size(); ++b) {
    if (dirty_[b]) blocks.push_back(b);
    dirty_[b] = false;
  }
  return blocks;
}

int64_t AllocTable::LastUsed() const {
  for (size_t i = entries_.size(); i > 0; --i)
    if (entries_[i - 1] != format::kFreeSector) return static_cast<int64_t>(i - 1);
  return -1;
}

void AllocTable::MarkDirty(uint32_t i) { dirty_[i / per_block_] = true; }

}  // namespace qelix::cfb
