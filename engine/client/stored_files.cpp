// Stored-file calls and the listing format, kept apart from the rest of
// the client so that the retrieval library links only these.
#include <charconv>
#include <cstring>

#include "common/text/text.h"
#include "engine/storage/attached_format.h"
#include "qelix/engine/client.h"

namespace qelix::engine {

Status FetchStoredFile(IKVRFlat& flat, uint32_t id, const std::string& name, std::vector<uint8_t>* block) {
  // The block is emptied first, so after any failure the caller holds an empty vector.
  block->clear();
  com::Variant result;
  const com::HRESULT hr = flat.GetDataFile(id, name, &result);
  // A usable answer is an S_OK byte array at least one block header long. An S_OK without one
  // becomes kFailed, so the status is never ok with a bad block.
  if (hr != com::S_OK || !result.IsArray() || result.bytes() == nullptr ||
      result.byte_count() < stored::kBlockHeaderSize)
    return Status(hr == com::S_OK ? kFailed : hr, "No stored file " + name);
  block->assign(result.bytes(), result.bytes() + result.byte_count());
  return Status::Ok();
}

Status AddDataRecord(IKVRFlat& flat, uint32_t id, std::span<const uint8_t> block, uint32_t* number) {
  // The engine takes the block as a signed byte array, so the bytes are copied into int8_t.
  std::vector<int8_t> bytes(block.begin(), block.end());
  uint32_t made = 0;
  if (com::HRESULT hr = flat.AddDataRecord(id, com::Variant::I1Array(std::move(bytes)), &made); hr != com::S_OK)
    return CallFailed(hr, "Storing a data record");
  // number may be null, in which case the new record's number is dropped.
  if (number) *number = made;
  return Status::Ok();
}

// The listing holds, for each element, "name\\\n" for a folder or
// "name\nsize\n" for a file; names are Windows-1251 bytes.
std::vector<StoredEntry> ParseListing(std::string_view listing) {
  std::vector<StoredEntry> entries;
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    // Consumes the line and its newline. A final line without a newline empties the rest of the
    // listing.
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    StoredEntry entry;
    if (line.back() == '\\' || line.back() == '/') {
      entry.folder = true;
      line.remove_suffix(1);
    } else {
      // A file name is followed by its size line. If that line is empty or not a number,
      // from_chars leaves entry.size as it was.
      const size_t size_end = listing.find('\n');
      const std::string_view size = listing.substr(0, size_end);
      listing.remove_prefix(size_end == std::string_view::npos ? listing.size() : size_end + 1);
      std::from_chars(size.data(), size.data() + size.size(), entry.size);
    }
    // The storage's own elements are skipped only after their size line has been consumed, so the
    // line after them is still read as a name.
    if (line.empty() || line == stored::kDataRecordsElement || line == stored::kCountersElement) continue;
    entry.name = text::Cp1251ToUtf8(line);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string StoredElementName(std::string_view name) {
  // The name passes through Windows-1251 so that ElementBytes shortens it by stored bytes, where a
  // Cyrillic letter takes one byte rather than two.
  return text::Cp1251ToUtf8(storage::ElementBytes(text::Utf8ToCp1251(name)));
}

bool IsStorageElement(std::string_view listed_name) {
  return listed_name == stored::kDataRecordsElement || listed_name == stored::kCountersElement;
}

}  // namespace qelix::engine
