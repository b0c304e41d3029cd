// The directory: every storage and stream of a compound file, addressed by
// entry id (its index in the directory stream; the root entry is 0).
//
// On disk a storage's children form a red-black tree through the entries'
// sibling links. In memory each storage keeps its children in a sorted map;
// Encode() rebuilds the on-disk trees from the maps.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/cfb/format.h"
#include "common/cfb/names.h"
#include "common/cfb/status.h"

namespace qelix::cfb {

class Directory {
 public:
  using Children = std::map<std::u16string, uint32_t, NameLess>;

  // A directory holding only an empty root entry.
  Directory();

  // Decodes the directory stream and checks its trees: every link in range,
  // no entry reached twice (which also rules out cycles), no two siblings
  // with the same name, a root entry first.
  static Result<Directory> Load(std::span<const uint8_t> bytes, uint16_t major_version);

  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  format::DirEntry& entry(uint32_t id) { return entries_[id]; }
  const format::DirEntry& entry(uint32_t id) const { return entries_[id]; }
  // True for the root and for storages and streams reachable from it.
  bool IsLive(uint32_t id) const;
  bool IsStorage(uint32_t id) const;
  const Children& children(uint32_t storage) const { return children_[storage]; }

  // The child of `storage` called `name`, or kNoEntry.
  uint32_t Find(uint32_t storage, std::u16string_view name) const;

  // Adds a new child entry (name not yet present) and returns its id.
  uint32_t Add(uint32_t storage, std::u16string_view name, format::EntryType type);
  // Unlinks `id` from its parent storage and frees the entry. The caller
  // removes the entry's own children first.
  void Remove(uint32_t storage, uint32_t id);

  // Relinks every storage's children as a balanced red-black tree and
  // encodes all entries, padded with unused ones to a multiple of `per_sector`.
  std::vector<uint8_t> Encode(uint32_t per_sector);

 private:
  uint32_t LinkBalanced(const std::vector<uint32_t>& ids, size_t lo, size_t hi, int depth,
                        int black_depth);

  std::vector<format::DirEntry> entries_;
  std::vector<Children> children_;  // empty for streams and unused entries
  std::vector<bool> live_;
  uint32_t free_hint_ = 1;
};

}  // namespace qelix::cfb
