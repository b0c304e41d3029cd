#include "common/cfb/alloc_table.h"

#include "common/cfb/format.h"

namespace qelix::cfb {

void AllocTable::Set(uint32_t i, uint32_t value) {
  entries_[i] = value;
  MarkDirty(i);
}

void AllocTable::AddBlock() {
  entries_.resize(entries_.size() + per_block_, format::kFreeSector);
  dirty_.push_back(true);
}

void AllocTable::Assign(std::vector<uint32_t> entries) {
  entries_ = std::move(entries);
  dirty_.assign((entries_.size() + per_block_ - 1) / per_block_, false);
  visited_.clear();
  free_hint_ = 0;
}

Error AllocTable::Walk(uint32_t start, uint32_t limit, uint64_t needed,
                       std::vector<uint32_t>* chain) {
  chain->clear();
  if (limit > entries_.size()) limit = size();
  if (visited_.size() < entries_.size()) visited_.resize(entries_.size());
  uint32_t sector = start;
  while (sector != format::kEndOfChain) {
    if (sector >= limit || visited_[sector]) break;
    visited_[sector] = true;
    chain->push_back(sector);
    sector = entries_[sector];
  }
  for (uint32_t s : *chain) visited_[s] = false;
  if (chain->size() < needed) {
    chain->clear();
    return Error::kCorrupt;
  }
  return Error::kOk;
}

uint32_t AllocTable::FindFree() {
  for (uint32_t i = free_hint_; i < entries_.size(); ++i) {
    if (entries_[i] == format::kFreeSector) {
      free_hint_ = i + 1;
      return i;
    }
  }
  free_hint_ = size();
  return format::kFreeSector;
}

void AllocTable::Free(uint32_t i) {
  Set(i, format::kFreeSector);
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
