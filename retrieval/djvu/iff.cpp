/*
 * Walks IFF chunks without copying. Each Next reads an 8-byte header, returns views of the id and
 * data, and moves the cursor past the data and any pad byte. A chunk that claims more than is left
 * is clipped and ends the walk. FORM helpers see the first four data bytes as the form type.
 */
#include "retrieval/djvu/iff.h"

namespace qelix::djvu {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTypeSize = 4;

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

bool IffChunk::IsForm(std::string_view type) const {
  return id == "FORM" && data.size() >= kTypeSize &&
         std::string_view(reinterpret_cast<const char*>(data.data()), kTypeSize) == type;
}

std::span<const uint8_t> IffChunk::FormBody() const {
  if (id != "FORM" || data.size() < kTypeSize) return {};
  return data.subspan(kTypeSize);
}

bool IffReader::Next(IffChunk& chunk) {
  // The first test keeps the subtraction from wrapping.
  if (at_ > body_.size() || body_.size() - at_ < kHeaderSize) return false;
  const uint8_t* header = body_.data() + at_;
  const size_t length = BigEndian32(header + 4);
  const size_t start = at_ + kHeaderSize;
  const size_t available = body_.size() - start;
  chunk.id = std::string_view(reinterpret_cast<const char*>(header), 4);
  chunk.data = body_.subspan(start, length < available ? length : available);
  // An exact fit also ends the walk, since the pad byte would lie past the end.
  if (length >= available) {
    at_ = body_.size();
  } else {
    // Odd lengths skip their pad byte: length 5 at offset 0 moves the cursor to 8 + 5 + 1 = 14.
    at_ = start + length + (length & 1);
  }
  return true;
}

}  // namespace qelix::djvu
