/*
 * Implements ReadWindow. data_ holds file bytes from start_ on and is refilled by read() as At
 * asks for more. The descriptor's position stays in step by reading forward, or by one lseek when
 * a caller jumps past what is held.
 */
#include "retrieval/mail/read_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelix::mail {

namespace {
// Starting buffer size; the buffer grows only when a single request needs more.
constexpr size_t kReadBytes = 1 << 20;
constexpr size_t kKeptBehind = 8;
}

ReadWindow::ReadWindow(int fd) : fd_(fd), data_(kReadBytes) {}

std::string_view ReadWindow::At(uint64_t offset, size_t want) {
  // Offsets that were already dropped give an empty view.
  if (offset < start_) return {};
  if (offset > start_ + size_) {
    // Past what was read: skip straight there.
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return {};
    start_ = offset;
    size_ = 0;
  }
  size_t at = static_cast<size_t>(offset - start_);
  // Refills only when fewer than `want` bytes remain and the file has not ended; the view returned
  // may be longer than want, or shorter at the end.
  if (size_ - at < want && !ended_) {
    // A few bytes before `offset` stay, so a caller may step back over a line break.
    const size_t drop = at - std::min(at, kKeptBehind);
    std::memmove(data_.data(), data_.data() + drop, size_ - drop);
    start_ += drop;
    size_ -= drop;
    at -= drop;
    if (data_.size() < at + want) data_.resize(at + want);
    while (size_ - at < want && !ended_) {
      const ssize_t n = read(fd_, data_.data() + size_, data_.size() - size_);
      // An interrupted read is retried; 0 or any other error ends the file for good.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        break;
      }
      size_ += static_cast<size_t>(n);
    }
  }
  return std::string_view(data_.data() + at, size_ - at);
}

std::optional<std::string_view> ReadWindow::Held(uint64_t offset, uint64_t length) const {
  if (offset < start_ || offset + length > start_ + size_) return std::nullopt;
  return std::string_view(data_.data() + (offset - start_), static_cast<size_t>(length));
}

}  // namespace qelix::mail
