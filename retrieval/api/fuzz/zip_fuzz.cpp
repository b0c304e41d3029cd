// Feeds arbitrary bytes to the ZIP reader as an archive on disk: listing,
// the name lookup of every member and the extraction of each into a buffer
// of its stated size (members above the small limit are left out by the
// reader, as it leaves out those above the setting).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/fuzz/scratch_file.h"
#include "retrieval/api/zip_archive.h"

namespace {

constexpr uint64_t kMemberLimit = 1u << 20;
constexpr size_t kMostMembers = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qelix::fuzz::WriteScratchFile("input.zip", data, size);
  auto archive = qelix::draxil::ZipArchive::Open(path, kMemberLimit);
  if (!archive) return 0;
  const auto entries = archive->entries();
  for (size_t i = 0; i < entries.size() && i < kMostMembers; ++i) {
    if (archive->FindEntry(entries[i].name) < 0) __builtin_trap();  // every listed name reads back
    std::vector<uint8_t> buffer(entries[i].size);
    archive->Extract(i, buffer.data(), buffer.size());
  }
  return 0;
}
