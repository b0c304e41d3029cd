/*
 * Implements the two backings: a file descriptor used with positional reads and writes, and a
 * read-only view of a caller's span. Both pad short reads with zeros, so a sector past the end
 * reads as zeros instead of failing. OpenFileBacking opens the file, takes a non-blocking flock
 * (shared for read-only, exclusive otherwise), empties it on create only after the lock is held,
 * checks that it is a regular file and records its size, closing the descriptor on every failure
 * path.
 */
#include "common/cfb/backing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelix::cfb {
namespace {

class FileBacking final : public Backing {
 public:
  FileBacking(int fd, bool writable, uint64_t size) : fd_(fd), writable_(writable), size_(size) {}
  ~FileBacking() override { ::close(fd_); }

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }

  Error ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      // pread may return fewer bytes than asked for, so the loop keeps going, retries on EINTR and
      // stops at end of file, where n is 0.
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::kIo;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    // Bytes past the end of the file become zeros, and the call still succeeds.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0);
    return Error::kOk;
  }

  Error WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return Error::kReadOnly;
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as kIo, so the loop cannot spin without progress.
      if (n <= 0) return Error::kIo;
      done += static_cast<size_t>(n);
    }
    // size_ follows the furthest byte written, so writing past the end grows the reported size
    // without another fstat.
    size_ = std::max(size_, offset + data.size());
    return Error::kOk;
  }

  Error Truncate(uint64_t size) override {
    if (!writable_) return Error::kReadOnly;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Error::kIo;
    size_ = size;
    return Error::kOk;
  }

 private:
  int fd_;
  bool writable_;
  uint64_t size_;
};

class BufferBacking final : public Backing {
 public:
  explicit BufferBacking(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t size() const override { return bytes_.size(); }
  bool writable() const override { return false; }

  Error ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t n = 0;
    if (offset < bytes_.size()) {
      // With offset 10 in a 16-byte buffer and 8 bytes asked for, 6 are copied and 2 zero-filled;
      // an offset at or past the end gives all zeros.
      n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
      std::memcpy(out.data(), bytes_.data() + offset, n);
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
    return Error::kOk;
  }
  Error WriteAt(uint64_t, std::span<const uint8_t>) override { return Error::kReadOnly; }
  Error Truncate(uint64_t) override { return Error::kReadOnly; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

Result<std::unique_ptr<Backing>> OpenFileBacking(const std::string& path, FileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::kReadOnly: flags |= O_RDONLY; break;
    case FileAccess::kReadWrite: flags |= O_RDWR; break;
    case FileAccess::kCreate: flags |= O_RDWR | O_CREAT; break;
  }
  // The 0600 mode takes effect only when O_CREAT makes a new file.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return errno == ENOENT ? Error::kNotFound : Error::kIo;
  const int lock = access == FileAccess::kReadOnly ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    // Saved before close, which may change errno.
    const int lock_errno = errno;
    ::close(fd);
    return lock_errno == EWOULDBLOCK ? Error::kLocked : Error::kIo;
  }
  // Empty the file only once we own it, so a refused open leaves it intact.
  if (access == FileAccess::kCreate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return Error::kIo;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::kIo;
  }
  return std::unique_ptr<Backing>(std::make_unique<FileBacking>(
      fd, access != FileAccess::kReadOnly, static_cast<uint64_t>(st.st_size)));
}

std::unique_ptr<Backing> MemoryBacking(std::span<const uint8_t> bytes) {
  return std::make_unique<BufferBacking>(bytes);
}

}  // namespace qelix::cfb
