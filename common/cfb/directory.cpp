/*
 * Keeps the directory as three parallel vectors indexed by entry id: the decoded entries, a
 * name-ordered child map per storage, and a liveness flag. Load, Add and Remove keep the three
 * vectors the same length. Load decodes every entry, then walks from the root through each
 * storage's sibling tree to mark reachable entries live and fill the child maps. Entries that no
 * link reaches stay decoded but not live. Add and Remove touch only the maps, the flags and the
 * changed entry, so other entries' sibling links go stale until Encode rebuilds every storage's
 * tree from its map and serialises all entries.
 */
#include "common/cfb/directory.h"

#include <bit>

namespace qelix::cfb {

using format::EntryType;

// The root is id 0 and starts live with no children; free_hint_ starts at 1, so Add never hands
// out the root's slot.
Directory::Directory() {
  format::DirEntry root;
  root.name = u"Root Entry";
  root.type = EntryType::kRoot;
  root.color = format::Color::kBlack;
  entries_.push_back(root);
  children_.emplace_back();
  live_.push_back(true);
}

// Trailing bytes short of a whole entry are ignored, and a stream holding no complete entry is
// corrupt.
Result<Directory> Directory::Load(std::span<const uint8_t> bytes, uint16_t major_version) {
  const size_t count = bytes.size() / format::kDirEntrySize;
  if (count == 0) return Error::kCorrupt;
  Directory dir;
  dir.entries_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const auto raw = bytes.subspan(i * format::kDirEntrySize).first<format::kDirEntrySize>();
    if (ParseDirEntry(raw, major_version, &dir.entries_[i]) != Error::kOk) return Error::kCorrupt;
  }
  if (dir.entries_[0].type != EntryType::kRoot) return Error::kCorrupt;
  // Liveness comes only from reachability below, not from the entry type, so a well-typed entry
  // with no path from the root stays dead.
  dir.children_.assign(count, {});
  dir.live_.assign(count, false);
  dir.live_[0] = true;

  // Walk storage by storage, each storage's sibling tree with an explicit
  // stack, so hostile depth cannot exhaust the call stack.
  std::vector<uint32_t> storages = {0};
  std::vector<uint32_t> nodes;
  while (!storages.empty()) {
    const uint32_t storage = storages.back();
    storages.pop_back();
    nodes.clear();
    if (dir.entries_[storage].child != format::kNoEntry) nodes.push_back(dir.entries_[storage].child);
    while (!nodes.empty()) {
      const uint32_t id = nodes.back();
      nodes.pop_back();
      // The test comes before the entry is marked live, so each entry passes it once. A link back
      // to the root fails too, since id 0 is live from the start.
      if (id >= count || dir.live_[id]) return Error::kCorrupt;
      const format::DirEntry& e = dir.entries_[id];
      // Only storages and streams may hang under a storage; an unused entry or a second root
      // reached by a link is corrupt.
      if (e.type != EntryType::kStorage && e.type != EntryType::kStream) return Error::kCorrupt;
      if (e.name.empty()) return Error::kCorrupt;
      dir.live_[id] = true;
      // The map orders by NameLess, so two siblings that compare equal under it collide here even
      // when their stored units differ in case.
      if (!dir.children_[storage].emplace(e.name, id).second) return Error::kCorrupt;
      if (e.left != format::kNoEntry) nodes.push_back(e.left);
      if (e.right != format::kNoEntry) nodes.push_back(e.right);
      // A storage found in this tree is queued, and its own tree and child map are done in a later
      // pass of the outer loop.
      if (e.type == EntryType::kStorage) storages.push_back(id);
    }
  }
  return dir;
}

bool Directory::IsLive(uint32_t id) const { return id < entries_.size() && live_[id]; }

bool Directory::IsStorage(uint32_t id) const {
  return IsLive(id) &&
         (entries_[id].type == EntryType::kStorage || entries_[id].type == EntryType::kRoot);
}

uint32_t Directory::Find(uint32_t storage, std::u16string_view name) const {
  const Children& kids = children_[storage];
  const auto it = kids.find(name);
  return it == kids.end() ? format::kNoEntry : it->second;
}

uint32_t Directory::Add(uint32_t storage, std::u16string_view name, EntryType type) {
  // Skips live slots and also dead ones whose type is not unused, so entries that no link reaches
  // are never overwritten; only slots reset by Remove or read as unused are reused.
  uint32_t id = free_hint_;
  while (id < entries_.size() && (live_[id] || entries_[id].type != EntryType::kUnused)) ++id;
  // No free slot was found, so one is appended to all three vectors together.
  if (id == entries_.size()) {
    entries_.emplace_back();
    children_.emplace_back();
    live_.push_back(false);
  }
  // Slots from the old hint up to id were all skipped or are now taken, so the next scan starts
  // after id; Remove lowers the hint again.
  free_hint_ = id + 1;
  format::DirEntry e;
  e.name = std::u16string(name);
  e.type = type;
  // A new stream starts with no chain; a new storage gets a start sector of 0.
  e.start_sector = type == EntryType::kStream ? format::kEndOfChain : 0;
  entries_[id] = std::move(e);
  live_[id] = true;
  children_[storage].emplace(entries_[id].name, id);
  return id;
}

void Directory::Remove(uint32_t storage, uint32_t id) {
  // Erased by name before the entry is reset, because the reset clears the name that is the map
  // key.
  children_[storage].erase(entries_[id].name);
  entries_[id] = format::DirEntry();
  children_[id].clear();
  live_[id] = false;
  // Lowering the hint lets the next Add find this slot without scanning from the old hint.
  if (id < free_hint_) free_hint_ = id;
}

// Builds a tree from the sorted ids [lo, hi) by taking middles. Subtree sizes
// differ by at most one, so every level but the deepest is full: the nodes
// of a partial deepest level are red, all others black, and every path
// from the root to a leaf passes the same number of black nodes.
uint32_t Directory::LinkBalanced(const std::vector<uint32_t>& ids, size_t lo, size_t hi,
                                 int depth, int black_depth) {
  if (lo >= hi) return format::kNoEntry;
  const size_t mid = lo + (hi - lo) / 2;
  format::DirEntry& e = entries_[ids[mid]];
  // Example: 5 children give black_depth 2. The middles make id 2 the root, with 1 and 4 at depth
  // 1, all black; 0 and 3 sit at depth 2 and are red.
  e.color = depth < black_depth ? format::Color::kBlack : format::Color::kRed;
  e.left = LinkBalanced(ids, lo, mid, depth + 1, black_depth);
  e.right = LinkBalanced(ids, mid + 1, hi, depth + 1, black_depth);
  return ids[mid];
}

std::vector<uint8_t> Directory::Encode(uint32_t per_sector) {
  std::vector<uint32_t> ids;
  // Every id is visited, so the root and all live storages get rebuilt trees; streams and dead
  // entries fail IsStorage and keep their links.
  for (uint32_t s = 0; s < entries_.size(); ++s) {
    if (!IsStorage(s)) continue;
    ids.clear();
    // Iterating the map yields ids in NameLess order, so ids is already sorted for LinkBalanced.
    for (const auto& [name, id] : children_[s]) ids.push_back(id);
    // Levels 0 .. black_depth-1 are full.
    const int black_depth = std::bit_width(ids.size() + 1) - 1;
    entries_[s].child = LinkBalanced(ids, 0, ids.size(), 0, black_depth);
  }
  // The root has no siblings and is black, whatever the loaded file held.
  entries_[0].left = entries_[0].right = format::kNoEntry;
  entries_[0].color = format::Color::kBlack;

  // Rounds the slot count up to whole sectors: with per_sector 4, 5 entries become 8 slots.
  const size_t count = (entries_.size() + per_sector - 1) / per_sector * per_sector;
  std::vector<uint8_t> bytes(count * format::kDirEntrySize);
  const format::DirEntry unused;
  for (size_t i = 0; i < count; ++i) {
    const auto out = std::span(bytes).subspan(i * format::kDirEntrySize).first<format::kDirEntrySize>();
    // Slots past the last entry are written as unused entries.
    EncodeDirEntry(i < entries_.size() ? entries_[i] : unused, out);
  }
  return bytes;
}

}  // namespace qelix::cfb
