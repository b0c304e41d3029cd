/*
 * Holds the bytes of one open file in memory, charged to a shared MemoryBudget, or in an unlinked
 * temporary file once the budget refuses. ItemBuffer::Hold adopts a fetched block without copying
 * and skips its header, and Empty starts a buffer that Write and Resize grow. Both go through
 * Reserve, which charges the budget and, when it cannot, calls Spill to move the live bytes to a
 * file and give the charge back. Every public call takes the buffer's own lock, so Reserve and
 * Spill run only under it, and the destructor returns whatever is still charged.
 */
#include "shellext/fuse/item_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qelix::fendrel {

namespace {

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// An unlinked file of our own, readable and writable only by us.
int OpenTemporaryFile() {
  const std::string folder = TemporaryFolder();
  // When the kernel or file system refuses O_TMPFILE with one of the listed errors, a named file
  // from mkostemp is used instead and unlinked at once, so it lives only as long as the
  // descriptor; any other failure is returned as it is.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/fendrel.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// pwrite may write fewer bytes than asked, so this loops until all are written, retrying on EINTR
// and turning a zero-byte write into EIO rather than looping forever.
int WriteAllAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

bool MemoryBudget::Take(uint64_t bytes) {
  uint64_t used = used_.load();
  do {
    // Testing used > limit_ - bytes instead of used + bytes > limit_ avoids overflow; with limit
    // 100, used 50 and bytes 60 it refuses because 50 > 40. A failed exchange reloads `used`, so
    // the check runs again on the fresh value.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

std::unique_ptr<ItemBuffer> ItemBuffer::Hold(std::vector<uint8_t> block, size_t skip, size_t end,
                                             MemoryBudget& budget, int* error) {
  std::unique_ptr<ItemBuffer> buffer(new ItemBuffer(budget));
  // Clamping keeps skip <= end <= block.size(), so the size is never negative: a 14-byte block
  // with skip 8 and end 11 holds 3 bytes.
  end = std::min(end, block.size());
  skip = std::min(skip, end);
  buffer->size_ = end - skip;
  // The whole allocation of the vector is charged, not just the item bytes, because all of it
  // stays held.
  if (budget.Take(block.capacity())) {
    buffer->reserved_ = block.capacity();
    buffer->memory_ = std::move(block);
    buffer->skip_ = skip;
    return buffer;
  }
  buffer->memory_ = std::move(block);
  buffer->skip_ = skip;
  if ((*error = buffer->Spill()) != 0) return nullptr;
  return buffer;
}

std::unique_ptr<ItemBuffer> ItemBuffer::Empty(MemoryBudget& budget) {
  return std::unique_ptr<ItemBuffer>(new ItemBuffer(budget));
}

ItemBuffer::~ItemBuffer() {
  budget_.Give(reserved_);
  if (fd_ >= 0) ::close(fd_);
}

uint64_t ItemBuffer::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

bool ItemBuffer::in_memory() const {
  std::lock_guard lock(mutex_);
  return fd_ < 0;
}

int ItemBuffer::Spill() {
  const int fd = OpenTemporaryFile();
  if (fd < 0) return errno;
  if (int error = WriteAllAt(fd, memory_.data() + skip_, size_, 0); error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  // Swapping with an empty vector releases the allocation, which clear() would keep.
  std::vector<uint8_t>().swap(memory_);
  skip_ = 0;
  budget_.Give(reserved_);
  reserved_ = 0;
  return 0;
}

int ItemBuffer::Reserve(uint64_t bytes) {
  if (fd_ >= 0) return 0;
  // memory_ includes the skipped header, so the needed length counts from its start.
  const uint64_t needed = skip_ + bytes;
  if (needed <= memory_.size()) return 0;
  // Grow geometrically, as a vector would, but within the budget.
  const uint64_t want = std::max<uint64_t>(needed, memory_.size() + memory_.size() / 2);
  // Tries the geometric size first and then just the needed size: with 100 bytes held and 118
  // needed it asks for 150, then for 118, and spills only if both are refused.
  for (uint64_t capacity : {want, needed}) {
    if (capacity > reserved_ && !budget_.Take(capacity - reserved_)) continue;
    if (capacity > reserved_) reserved_ = capacity;
    memory_.reserve(capacity);
    memory_.resize(needed);
    return 0;
  }
  return Spill();
}

ssize_t ItemBuffer::Read(uint64_t offset, std::span<uint8_t> out) const {
  std::lock_guard lock(mutex_);
  // Reading at or past the end returns 0, and a read that crosses the end is cut to the bytes
  // left.
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  if (fd_ < 0) {
    std::memcpy(out.data(), memory_.data() + skip_ + offset, n);
    return static_cast<ssize_t>(n);
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    // A file shorter than size_ ends the read early with the bytes read so far.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

int ItemBuffer::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const uint64_t end = offset + bytes.size();
  if (end > size_) {
    if (int error = Reserve(end); error != 0) return error;
  }
  if (fd_ >= 0) {
    if (int error = WriteAllAt(fd_, bytes.data(), bytes.size(), offset); error != 0) return error;
  } else {
    // Bytes left behind by a shrink must not show through a gap.
    if (offset > size_) std::memset(memory_.data() + skip_ + size_, 0, offset - size_);
    if (!bytes.empty()) std::memcpy(memory_.data() + skip_ + offset, bytes.data(), bytes.size());
  }
  size_ = std::max(size_, end);
  return 0;
}

int ItemBuffer::Resize(uint64_t size) {
  std::lock_guard lock(mutex_);
  // In a file, ftruncate both cuts and zero-extends. In memory, shrinking only lowers size_ and
  // leaves the old bytes behind, which Write zeroes if a later gap would expose them.
  if (fd_ >= 0) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
  } else if (size > size_) {
    if (int error = Reserve(size); error != 0) return error;
    // Reserve may have spilled to a file, so the growth is redone on whichever store now holds the
    // bytes.
    if (fd_ >= 0) {
      if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    } else {
      std::memset(memory_.data() + skip_ + size_, 0, size - size_);
    }
  }
  size_ = size;
  return 0;
}

int ItemBuffer::CopyAll(std::vector<uint8_t>* out) const {
  std::lock_guard lock(mutex_);
  out->resize(size_);
  if (fd_ < 0) {
    std::copy_n(memory_.data() + skip_, size_, out->data());
    return 0;
  }
  size_t done = 0;
  while (done < size_) {
    const ssize_t got = ::pread(fd_, out->data() + done, size_ - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // The file must hold all size_ bytes, so an early end of file is reported as EIO.
    if (got <= 0) return got < 0 ? errno : EIO;
    done += static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace qelix::fendrel
