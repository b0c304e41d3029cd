// libFuzzer entry: opens the input as a compound file from memory and reads
// every stream of every storage.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cfb/cfb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qelix::cfb;
  auto file = CompoundFile::OpenMemory(std::span<const uint8_t>(data, size));
  if (!file.ok()) return 0;
  std::vector<EntryId> storages = {kRootId};
  std::vector<uint8_t> buf(4096);
  while (!storages.empty()) {
    auto children = (*file)->List(storages.back());
    storages.pop_back();
    if (!children.ok()) continue;
    for (const EntryInfo& e : *children) {
      if (e.kind == EntryKind::kStorage) {
        storages.push_back(e.id);
        continue;
      }
      for (uint64_t at = 0; at < e.size; at += buf.size()) {
        auto n = (*file)->Read(e.id, at, buf);
        if (!n.ok() || *n == 0) break;
      }
    }
  }
  return 0;
}
