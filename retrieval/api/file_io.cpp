/*
 * Opens a path, checks with fstat that it is a regular file, then either reports its size or reads
 * its beginning. Both paths share OpenRegular. O_NONBLOCK keeps the open itself from waiting on a
 * FIFO that has no writer.
 */
#include "retrieval/api/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qelix::draxil {
namespace {

// Returns an open descriptor the caller must close, or -1 with nothing left open.
int OpenRegular(const std::string& nativePath, uint64_t* size) {
  int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

bool RegularFileSize(const std::string& nativePath, uint64_t* size) {
  int fd = OpenRegular(nativePath, size);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool ReadFilePrefix(const std::string& nativePath, uint8_t* buffer, uint64_t capacity,
                    size_t* got) {
  uint64_t size = 0;
  *got = 0;
  int fd = OpenRegular(nativePath, &size);
  if (fd < 0) return false;
  bool ok = true;
  // Loops because read may return fewer bytes than asked, and retries on EINTR. End of file stops
  // with true, so a short file sets *got to its size. An error stops with false, and *got keeps
  // the bytes read so far.
  while (*got < capacity) {
    ssize_t n = read(fd, buffer + *got, capacity - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    *got += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

}  // namespace qelix::draxil
