// File: a POSIX file descriptor that closes itself, with whole-buffer
// positioned reads and writes. Internal to the storage module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qelix::storage {

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~File() { Close(); }

  // open(2) flags; created files are the user's alone (0600). False on
  // failure.
  bool Open(const std::string& path, int flags);
  void Close();
  bool is_open() const { return fd_ >= 0; }

  // Exactly `size` bytes at `offset`; false on error or end of file.
  bool ReadAt(uint64_t offset, void* buffer, uint64_t size) const;
  bool WriteAt(uint64_t offset, std::string_view bytes);
  bool Size(uint64_t* size) const;
  bool Truncate(uint64_t size);
  bool Sync();

 private:
  int fd_ = -1;
};

// Writes `bytes` to `path` through a temporary file in the same folder,
// synced and renamed over it, so the file is either old or new whole.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);
// The temporary file that ReplaceFileAtomically writes for `path`.
std::string TemporaryPathOf(const std::string& path);
// Creates every missing folder above the file `path`, each 0700.
bool CreateParentFolders(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace qelix::storage
