// Positioned whole-buffer reads and writes and an owning file descriptor,
// shared by the index passes and the index reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qelix::index {

// Closes the descriptor it owns.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
};

// Reads or writes exactly `size` bytes at `offset`; false on an error or a
// short file.
bool ReadFully(int fd, uint64_t offset, void* buffer, uint64_t size);
bool WriteFully(int fd, uint64_t offset, const void* buffer, uint64_t size);

// Size of the open file, 0 when it cannot be read.
uint64_t SizeOf(int fd);

// Creates or empties `path` (mode 0600: the index holds the words of
// private documents) as a stream for writing; null on failure.
std::FILE* CreateForWriting(const std::string& path);

}  // namespace qelix::index
