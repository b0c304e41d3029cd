// Forward reading of a file through a bounded buffer: a caller asks for the
// bytes from an offset on and gets at least as many as it wants unless the
// file ends first. Offsets may step back at most 8 bytes behind the last
// offset asked for; bytes before that are dropped, so memory stays near the
// largest request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qelix::mail {

class ReadWindow {
 public:
  explicit ReadWindow(int fd);

  std::string_view At(uint64_t offset, size_t want);

  // The bytes [offset, offset + length) when the buffer still holds them all.
  std::optional<std::string_view> Held(uint64_t offset, uint64_t length) const;

  // A read failed; the file counts as ending where the failure was.
  bool failed() const { return failed_; }

 private:
  int fd_;
  std::vector<char> data_;
  uint64_t start_ = 0;  // file offset of data_[0]
  size_t size_ = 0;     // bytes held
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace qelix::mail
