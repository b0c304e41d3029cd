/*
 * Writes the bytes to a file created with O_EXCL and mode 0600 inside a fresh folder from mkdtemp.
 * The object owns both, and its destructor unlinks the file before removing the folder, which
 * rmdir removes only once it is empty. Write returns nullptr on any failure, destroying the partly
 * built object.
 */
#include "retrieval/word/temporary_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qelix::word {
namespace {

constexpr const char* kCopyName = "__temp.doc";

// write may take fewer bytes than asked, so it loops; any negative result ends with false.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::unique_ptr<TemporaryCopy> TemporaryCopy::Write(std::span<const uint8_t> bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qelix-doc-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (::mkdtemp(folder.data()) == nullptr) return nullptr;
  // From here the destructor cleans up whatever exists.
  std::unique_ptr<TemporaryCopy> copy(new TemporaryCopy(folder.data(), std::string(folder.data()) + "/" + kCopyName));
  int fd = ::open(copy->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  bool written = WriteAll(fd, bytes);
  // A failed close also counts as a failed write.
  if (::close(fd) != 0 || !written) return nullptr;
  return copy;
}

TemporaryCopy::~TemporaryCopy() {
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

}  // namespace qelix::word
