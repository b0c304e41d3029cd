/*
 * Wraps pread and pwrite in loops that finish a whole buffer at an absolute offset, without moving
 * the file position.
 */
#include "engine/index/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelix::index {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

bool ReadFully(int fd, uint64_t offset, void* buffer, uint64_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    // A return of 0 means end of file, so a read past it fails instead of looping; -1 fails too.
    if (got <= 0) return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteFully(int fd, uint64_t offset, const void* buffer, uint64_t size) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t put = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (put <= 0) return false;
    p += put;
    offset += static_cast<uint64_t>(put);
    size -= static_cast<uint64_t>(put);
  }
  return true;
}

uint64_t SizeOf(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::FILE* CreateForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  // The descriptor is closed when no stream takes it over, so a failure leaves nothing open.
  if (!f) ::close(fd);
  return f;
}

}  // namespace qelix::index
