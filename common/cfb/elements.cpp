// Creating, removing and describing storages and streams.
#include <utility>

#include "common/cfb/compound_file_impl.h"

namespace qelix::cfb {

using format::EntryType;

Result<EntryId> CompoundFileImpl::CreateEntry(EntryId parent, std::u16string_view name,
                                              EntryType type) {
  if (!writable()) return Error::kReadOnly;
  if (!dir_.IsLive(parent)) return Error::kNotFound;
  if (!dir_.IsStorage(parent)) return Error::kNotAStorage;
  if (!IsValidName(name)) return Error::kInvalidName;
  const uint32_t existing = dir_.Find(parent, name);
  if (existing != format::kNoEntry) {
    if (dir_.entry(existing).type != type) return Error::kAlreadyExists;
    if (type == EntryType::kStream) {
      changed_ = true;
      // A damaged chain is simply dropped: the stream starts afresh.
      (void)FreeStream(existing);
    }
    return existing;
  }
  if (dir_.size() >= format::kNoEntry - 1) return Error::kTooLarge;
  changed_ = true;
  return dir_.Add(parent, name, type);
}

Error CompoundFileImpl::Remove(EntryId parent, std::u16string_view name) {
  if (!writable()) return Error::kReadOnly;
  if (!dir_.IsLive(parent)) return Error::kNotFound;
  if (!dir_.IsStorage(parent)) return Error::kNotAStorage;
  const uint32_t id = dir_.Find(parent, name);
  if (id == format::kNoEntry) return Error::kNotFound;
  changed_ = true;

  // Collect the subtree as (parent, entry) pairs, parents before children,
  // then free it children first.
  std::vector<std::pair<uint32_t, uint32_t>> order = {{parent, id}};
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t node = order[i].second;
    if (dir_.IsStorage(node))
      for (const auto& [child_name, child] : dir_.children(node)) order.emplace_back(node, child);
  }
  for (size_t i = order.size(); i > 0; --i) {
    const auto [owner, node] = order[i - 1];
    // Sectors of a damaged chain cannot be told apart from others' and stay
    // allocated; the element still goes.
    if (dir_.entry(node).type == EntryType::kStream) (void)FreeStream(node);
    dir_.Remove(owner, node);
  }
  return Error::kOk;
}

EntryInfo CompoundFileImpl::Info(EntryId id) const {
  const format::DirEntry& e = dir_.entry(id);
  EntryInfo info;
  info.id = id;
  info.name = e.name;
  switch (e.type) {
    case EntryType::kRoot: info.kind = EntryKind::kRoot; break;
    case EntryType::kStorage: info.kind = EntryKind::kStorage; break;
    default: info.kind = EntryKind::kStream; info.size = e.size; break;
  }
  return info;
}

}  // namespace qelix::cfb
