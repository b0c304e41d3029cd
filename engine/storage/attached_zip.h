// Unpacking compressed attached items: the bytes after the item header
// are a ZIP archive whose first entry is the item. The archive is read in
// place through a ZipSource, so only the unpacked item is held in memory.
#pragma once

#include <cstdint>
#include <span>

namespace qelix::storage {

// Random access to the bytes of one archive.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` from `offset`; false when the bytes are not all there.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Unpacks the archive's first entry into `out`, which must be exactly the
// entry's size. False for a damaged archive, an entry of another size or
// a checksum mismatch; `out` then holds no meaningful bytes.
bool UnpackFirstEntry(ZipSource& source, std::span<uint8_t> out);

// Deflate expands at most about 1032:1; an item that claims more than this
// many bytes per archive byte cannot come from that archive.
inline constexpr uint64_t kMaxUnpackRatio = 1100;

}  // namespace qelix::storage
