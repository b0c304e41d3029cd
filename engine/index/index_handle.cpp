/*
 * Opens an index file for reading group lists. Open reads the header, derives the group count and
 * may load the whole directory. GroupRange finds a list's byte range from that copy or from
 * entries read on demand, and ReadGroup turns the range into a HitVector. The handle owns the
 * descriptor and closes it.
 */
#include "engine/index/index_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/base/log.h"
#include "engine/index/index_format.h"
#include "engine/index/file_io.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

namespace {

constexpr uint64_t kMinStopLimit = 2000000;

}  // namespace

std::unique_ptr<IndexHandle> IndexHandle::Open(const std::string& path, bool load_directory) {
  std::unique_ptr<IndexHandle> h(new IndexHandle);
  h->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h->fd_ < 0) return nullptr;
  struct stat st{};
  if (::fstat(h->fd_, &st) != 0 || !ReadFully(h->fd_, 0, h->header_, kHeaderSize)) return nullptr;
  h->file_size_ = static_cast<uint64_t>(st.st_size);
  h->data_offset_ = storage::GetU64(h->header_ + 40);
  // The count comes from the data offset, not the field at 48: D = 2072 gives 3 groups, and a D at
  // or below 2048 gives none.
  const uint64_t groups = h->data_offset_ > kHeaderSize ? (h->data_offset_ - kHeaderSize) / 8 : 0;
  h->groups_ = static_cast<uint32_t>(std::min<uint64_t>(groups, UINT32_MAX));
  base::EngineLog("Index have %d groups vector\n", static_cast<int>(h->groups_));
  // A directory that does not fit the file is never used.
  if (kHeaderSize + uint64_t{8} * h->groups_ > h->file_size_) h->groups_ = 0;
  if (load_directory && h->groups_ > 0) {
    if (!h->directory_.Resize(h->groups_) ||
        !ReadFully(h->fd_, kHeaderSize, h->directory_.data(), uint64_t{8} * h->groups_))
      return nullptr;
    for (uint64_t& offset : h->directory_) offset = storage::GetU64(reinterpret_cast<uint8_t*>(&offset));
  }
  return h;
}

IndexHandle::~IndexHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::pair<uint64_t, uint64_t> IndexHandle::GroupRange(uint32_t g) const {
  if (g >= groups_ || fd_ < 0) return {0, 0};
  uint64_t start = 0, end = 0;
  const bool last = g + 1 == groups_;
  if (!directory_.empty()) {
    start = directory_[g];
    end = last ? file_size_ : directory_[g + 1];
  } else {
    uint8_t bytes[16];
    // The last group has no next entry; its list ends at the file end.
    if (!ReadFully(fd_, kHeaderSize + uint64_t{8} * g, bytes, last ? 8 : 16)) return {0, 0};
    start = storage::GetU64(bytes);
    end = last ? file_size_ : storage::GetU64(bytes + 8);
  }
  // Offsets from a damaged or partial file must not reach outside the lists.
  if (start < data_offset_ || end > file_size_ || start > end) return {0, 0};
  return {start, end};
}

HitVector IndexHandle::ReadGroup(uint32_t g, uint32_t pages, uint32_t vector_stop_threshold) const {
  HitVector v;
  const auto [start, end] = GroupRange(g);
  // Trailing bytes past a whole word are ignored; a range rejected by GroupRange gives zero words
  // and a valid empty vector.
  const uint64_t words = (end - start) / 4;
  // A list longer than the larger of 2,000,000 words and pages × threshold / 100 is stopped;
  // 100000 pages at 100 give 100000, so 2,000,000 applies.
  const double limit = std::max<double>(kMinStopLimit, static_cast<double>(pages) * vector_stop_threshold / 100.0);
  if (static_cast<double>(words) > limit || words > INT32_MAX) {
    v.length = -1;
    return v;
  }
  v.coordinates.resize(words);
  // A failed read leaves an empty but valid vector, unlike a stopped one.
  if (words > 0 && !ReadFully(fd_, start, v.coordinates.data(), words * 4)) v.coordinates.clear();
  for (uint32_t& c : v.coordinates) c = storage::GetU32(reinterpret_cast<uint8_t*>(&c));
  v.scores.assign(v.coordinates.size(), 0);
  v.length = static_cast<int32_t>(v.coordinates.size());
  return v;
}

}  // namespace qelix::index
