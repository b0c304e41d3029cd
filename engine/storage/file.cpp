/*
 * Wraps a POSIX descriptor with an open that retries, whole-buffer positioned reads and writes,
 * size, truncate and data sync, plus helpers built on it. ReplaceFileAtomically writes a sibling
 * temporary file, syncs it and renames it over the target. CreateParentFolders makes each folder
 * prefix of a path.
 */
#include "engine/storage/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelix::storage {

bool File::Open(const std::string& path, int flags) {
  Close();
  do {
    // O_CLOEXEC keeps the descriptor out of child processes; an open interrupted by a signal is
    // retried.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool File::ReadAt(uint64_t offset, void* buffer, uint64_t size) const {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // pread may return fewer bytes, so the loop continues; zero means the file ended before size
    // bytes, which fails.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool File::WriteAt(uint64_t offset, std::string_view bytes) {
  const char* p = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Size(uint64_t* size) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::Truncate(uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

bool File::Sync() { return ::fdatasync(fd_) == 0; }

std::string TemporaryPathOf(const std::string& path) { return path + ".new"; }

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryPathOf(path);
  File file;
  if (!file.Open(temporary, O_WRONLY | O_CREAT | O_TRUNC)) return false;
  bool ok = file.WriteAt(0, bytes) && file.Sync();
  file.Close();
  // A failed write, sync or rename removes the temporary file and leaves the target untouched.
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool CreateParentFolders(const std::string& path) {
  // Searching from index 1 skips a leading root slash; the last component, the file name, is never
  // created because only prefixes ending before a slash are.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    // A folder that already exists counts as success.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace qelix::storage
