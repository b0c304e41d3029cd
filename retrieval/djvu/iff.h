// Chunks of the IFF85 container that DjVu files use: a 4-byte identifier,
// a 32-bit big-endian length, the data, and a pad byte after odd lengths.
// A "FORM" chunk's data starts with its 4-byte form type, then its chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qelix::djvu {

struct IffChunk {
  std::string_view id;             // 4 characters
  std::span<const uint8_t> data;   // cut short when the length runs past the end

  bool IsForm(std::string_view type) const;
  // The chunks inside a FORM (after its type); empty for other chunks.
  std::span<const uint8_t> FormBody() const;
};

// Walks the chunks of `body` in order. A header that does not fit ends the
// walk; a chunk whose length runs past the end is the last one.
class IffReader {
 public:
  explicit IffReader(std::span<const uint8_t> body) : body_(body) {}
  bool Next(IffChunk& chunk);

 private:
  std::span<const uint8_t> body_;
  size_t at_ = 0;
};

}  // namespace qelix::djvu
