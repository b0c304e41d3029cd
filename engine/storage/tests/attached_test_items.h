// Item blocks for the attached data tests: plain ones with recognisable
// bytes, and compressed ones whose archive minizip writes.
#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/attached_format.h"

namespace qelix::storage::testing {

inline std::vector<uint8_t> Block(uint32_t flags, const std::vector<uint8_t>& item) {
  std::vector<uint8_t> block(kItemHeaderSize);
  EncodeItemHeader({flags, static_cast<uint32_t>(kItemHeaderSize + item.size())}, block.data());
  block.insert(block.end(), item.begin(), item.end());
  return block;
}

// `size` bytes that differ with `seed`, so swapped items are noticed.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A ZIP archive holding `item` as its only entry, deflated.
inline std::vector<uint8_t> ZipOf(const std::vector<uint8_t>& item, const std::string& scratch) {
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return {};
  zip_fileinfo info{};
  zipOpenNewFileInZip64(zip, "item", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION, 1);
  zipWriteInFileInZip(zip, item.data(), static_cast<unsigned>(item.size()));
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
  std::ifstream in(scratch, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(scratch);
  return bytes;
}

// A compressed block: the header states the unpacked length.
inline std::vector<uint8_t> CompressedBlock(uint32_t flags, const std::vector<uint8_t>& item,
                                            const std::string& scratch) {
  std::vector<uint8_t> block(kItemHeaderSize);
  EncodeItemHeader({flags | kItemCompressed, static_cast<uint32_t>(kItemHeaderSize + item.size())},
                   block.data());
  std::vector<uint8_t> zip = ZipOf(item, scratch);
  block.insert(block.end(), zip.begin(), zip.end());
  return block;
}

}  // namespace qelix::storage::testing
