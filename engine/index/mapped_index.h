// MappedIndex: an index file mapped read-only, so a search reads its group
// lists in place instead of copying them.
//
// The layout is the one IndexHandle reads (header, group directory of u64
// offsets, lists of u32 words). Every directory entry is checked against
// the file: a list that would start before the lists, end beyond the file
// or not fall on a 4-byte boundary reads as empty. The file is mapped once
// and must not be truncated while mapped; the engine keeps a mapping only
// as long as the database's index handle stays open.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/index/file_io.h"
#include "engine/index/index_format.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

// Lists are read as native u32 words in place.
static_assert(std::endian::native == std::endian::little);

class MappedIndex {
 public:
  // Null when the file cannot be opened or mapped.
  static std::unique_ptr<MappedIndex> Open(const std::string& path);
  ~MappedIndex();
  MappedIndex(const MappedIndex&) = delete;
  MappedIndex& operator=(const MappedIndex&) = delete;

  uint32_t groups() const { return groups_; }
  // Group g's list as stored (escape words included); empty for g >=
  // groups() or a directory entry that does not fit the file.
  std::span<const uint32_t> List(uint32_t g) const;

 private:
  MappedIndex() = default;
  uint64_t DirectoryEntry(uint32_t g) const;

  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t lists_start_ = 0;
  uint32_t groups_ = 0;
};

inline std::unique_ptr<MappedIndex> MappedIndex::Open(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(file.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < kHeaderSize) return nullptr;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd, 0);
  if (data == MAP_FAILED) return nullptr;
  std::unique_ptr<MappedIndex> m(new MappedIndex);
  m->data_ = static_cast<const uint8_t*>(data);
  m->size_ = size;
  const uint64_t lists_start = storage::GetU64(m->data_ + 40);
  const uint64_t groups = lists_start > kHeaderSize ? (lists_start - kHeaderSize) / 8 : 0;
  // A directory that does not fit the file is never used.
  if (lists_start <= size && groups <= UINT32_MAX) {
    m->groups_ = static_cast<uint32_t>(groups);
    m->lists_start_ = lists_start;
  }
  return m;
}

inline MappedIndex::~MappedIndex() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

inline uint64_t MappedIndex::DirectoryEntry(uint32_t g) const {
  return storage::GetU64(data_ + kHeaderSize + uint64_t{8} * g);
}

inline std::span<const uint32_t> MappedIndex::List(uint32_t g) const {
  if (g >= groups_) return {};
  const uint64_t start = DirectoryEntry(g);
  const uint64_t end = g + 1 == groups_ ? size_ : DirectoryEntry(g + 1);
  // The mapping starts on a page, so a list is read in place only from a
  // 4-byte aligned offset.
  if (start < lists_start_ || end > size_ || start > end || start % 4 != 0) return {};
  return {reinterpret_cast<const uint32_t*>(data_ + start), static_cast<size_t>((end - start) / 4)};
}

}  // namespace qelix::index
