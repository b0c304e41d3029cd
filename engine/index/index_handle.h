// IndexHandle: one database's opened index file, shared by every search
// on it. Reads are positioned (pread), so concurrent lookups on one handle
// never disturb each other.
//
// A file left empty or partial by a failed write either does not open or
// yields empty groups: a group whose directory entries fall outside the
// position lists reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/index/hit_vector.h"
#include "engine/memory/physical_memory.h"

namespace qelix::index {

class IndexHandle {
 public:
  // Opens `path` and reads its header; with `load_directory` the group
  // directory is read into memory too. Logs "Index have %d groups
  // vector\n"; nullptr when the file cannot be opened or read.
  static std::unique_ptr<IndexHandle> Open(const std::string& path, bool load_directory);
  ~IndexHandle();
  IndexHandle(const IndexHandle&) = delete;
  IndexHandle& operator=(const IndexHandle&) = delete;

  uint32_t groups() const { return groups_; }
  const uint8_t* header() const { return header_; }

  // Byte offsets [start, end) of group g's list; (0, 0) for g >= groups.
  std::pair<uint64_t, uint64_t> GroupRange(uint32_t g) const;

  // Group g's list as stored, every score 0, distance 1. A list longer
  // than max(2000000, pages x vector_stop_threshold / 100) words comes back
  // invalid (length -1) without being read.
  HitVector ReadGroup(uint32_t g, uint32_t pages, uint32_t vector_stop_threshold) const;

 private:
  IndexHandle() = default;

  int fd_ = -1;
  uint8_t header_[2048] = {};
  uint32_t groups_ = 0;
  uint64_t data_offset_ = 0;
  uint64_t file_size_ = 0;
  memory::Array<uint64_t> directory_;  // empty unless loaded
};

}  // namespace qelix::index
