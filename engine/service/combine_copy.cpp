/*
 * Copies a byte range between two file descriptors in buffer-sized runs, using positioned reads
 * and writes so neither descriptor's file offset moves. Transfer loops until one run has fully
 * gone through, and CopyPageRuns alternates a read and a write of each run, reporting the running
 * total.
 */
#include "engine/service/combine_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qelix::service {

namespace {

// 0, or the error of the read or write; `done` counts what went through.
int Transfer(bool write, int fd, uint8_t* p, uint64_t size, uint64_t offset) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = write ? ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done))
                            : ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    // An interrupted call is retried. A zero count means the source ended or the write made no
    // progress, and is answered as EIO instead of looping.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

int CopyPageRuns(int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t bytes,
                 std::span<uint8_t> buffer, const std::function<void(uint64_t)>& copied) {
  // An empty buffer with bytes to copy would give runs of zero bytes that never advance.
  if (buffer.empty() && bytes > 0) return EINVAL;
  for (uint64_t done = 0; done < bytes;) {
    const uint64_t run = std::min<uint64_t>(buffer.size(), bytes - done);
    if (int error = Transfer(false, from, buffer.data(), run, from_offset + done)) return error;
    if (int error = Transfer(true, to, buffer.data(), run, to_offset + done)) return error;
    done += run;
    if (copied) copied(done);
  }
  return 0;
}

}  // namespace qelix::service
