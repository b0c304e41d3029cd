// libFuzzer entry: opens the input as a compound file from memory and reads
// every stream of every storage; when it opens, also changes it in place
// (through an in-memory file) and reads the result again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"

namespace {

using namespace qelix::cfb;

// Walks storages with an explicit stack and reads each stream in 4096-byte pieces; a failed
// listing only skips that storage.
void ReadEverything(CompoundFile& file) {
  std::vector<EntryId> storages = {kRootId};
  std::vector<uint8_t> buf(4096);
  while (!storages.empty()) {
    auto children = file.List(storages.back());
    storages.pop_back();
    if (!children.ok()) continue;
    for (const EntryInfo& e : *children) {
      if (e.kind == EntryKind::kStorage) {
        storages.push_back(e.id);
        continue;
      }
      // The loop ends at the first failed or empty read, even when the listed size claims more
      // bytes.
      for (uint64_t at = 0; at < e.size; at += buf.size()) {
        auto n = file.Read(e.id, at, buf);
        if (!n.ok() || *n == 0) break;
      }
    }
  }
}

void ChangeInPlace(const uint8_t* data, size_t size) {
  const int fd = memfd_create("cfb_fuzz", 0);
  if (fd < 0) return;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    // Reopens the memfd through its /proc path, so the writable file-backed path runs rather than
    // the memory one.
    auto file = CompoundFile::Open("/proc/self/fd/" + std::to_string(fd), OpenMode::kReadWrite);
    if (file.ok()) {
      CompoundFile& f = **file;
      // 100 bytes and then 5000 more take the stream from the mini pool past the 4096 cutoff,
      // forcing its bytes to move between pools.
      std::vector<uint8_t> bytes(5000, 0x5A);
      if (auto s = f.CreateStream(kRootId, u"Fuzz"); s.ok()) {
        (void)f.Write(*s, 0, std::span(bytes).first(100));
        (void)f.Write(*s, 100, bytes);
      }
      if (auto children = f.List(kRootId); children.ok() && !children->empty()) {
        const EntryInfo& first = children->front();
        // Halving the first child and removing the last exercise shrinking and subtree removal on
        // whatever the input held.
        if (first.kind == EntryKind::kStream) (void)f.Resize(first.id, first.size / 2);
        (void)f.Remove(kRootId, children->back().name);
      }
      (void)f.Commit();
      ReadEverything(f);
    }
  }
  close(fd);
}

}  // namespace

// Returns 0 for every input; one that fails to open from memory skips the writable pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = CompoundFile::OpenMemory(std::span<const uint8_t>(data, size));
  if (!file.ok()) return 0;
  ReadEverything(**file);
  ChangeInPlace(data, size);
  return 0;
}
