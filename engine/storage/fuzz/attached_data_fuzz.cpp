// Feeds arbitrary bytes to the attached-data container as a ".mds" file on
// disk: opening (compound file, counters, data record folder), the root
// listing, every listed file and folder, and the first data records, as the
// document server and the virtual folder read them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz/scratch_file.h"
#include "engine/storage/attached_data.h"
#include "qelix/engine/client.h"

namespace {

constexpr size_t kMostItems = 64;
constexpr uint32_t kMostRecords = 16;

void ReadFolder(qelix::storage::AttachedData& data, const std::string& folder, int depth, size_t* items) {
  std::vector<uint8_t> listing;
  if (!data.GetFile(folder, &listing) || listing.size() < 8) return;
  const std::string_view bytes(reinterpret_cast<const char*>(listing.data()) + 8, listing.size() - 8);
  for (const auto& entry : qelix::engine::ParseListing(bytes)) {
    if (++*items > kMostItems) return;
    const std::string path = folder + entry.name;
    if (entry.folder) {
      if (depth < 4) ReadFolder(data, path + "/", depth + 1, items);
    } else {
      std::vector<uint8_t> block;
      data.GetFile(path, &block);
      data.GetStoredFile(path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string path = qelix::fuzz::WriteScratchFile("input.mds", bytes, size);
  auto data = qelix::storage::AttachedData::Open(path);
  if (!data) return 0;
  size_t items = 0;
  ReadFolder(*data, "", 0, &items);
  std::vector<uint8_t> block;
  for (uint32_t n = 0; n < kMostRecords; ++n)
    if (!data->GetDataRecord(n, &block)) break;
  return 0;
}
