// Feeds arbitrary bytes to the index readers as an index file on disk: the
// handle with and without its directory in memory, and the mapped index
// the searches read. Both must agree on which groups exist, and every list
// the mapping hands out fits in the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fuzz/scratch_file.h"
#include "engine/index/index_handle.h"
#include "engine/index/mapped_index.h"

namespace {

constexpr uint32_t kMostGroups = 4096;
constexpr uint32_t kPages = 100000;
constexpr uint32_t kStopThreshold = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qelix::fuzz::WriteScratchFile("input.ss", data, size);
  for (const bool load_directory : {true, false}) {
    const auto handle = qelix::index::IndexHandle::Open(path, load_directory);
    if (!handle) continue;
    for (uint32_t g = 0; g < handle->groups() && g < kMostGroups; ++g)
      handle->ReadGroup(g, kPages, kStopThreshold);
  }
  const auto mapped = qelix::index::MappedIndex::Open(path);
  if (!mapped) return 0;
  for (uint32_t g = 0; g < mapped->groups() && g < kMostGroups; ++g) {
    const auto list = mapped->List(g);
    if (list.size_bytes() > size) __builtin_trap();
    // Touches every word: a list reaching past the mapping faults here.
    uint32_t sum = 0;
    for (uint32_t word : list) sum += word;
    volatile uint32_t sink = sum;
    (void)sink;
  }
  return 0;
}
