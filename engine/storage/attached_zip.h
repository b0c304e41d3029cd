// Unpacking compressed attached items: the bytes after the item header
// are a ZIP archive whose first entry is the item. The archive is read in
// place through a ZipSource, so only the unpacked item is held in memory.
#pragma once

#include <cstdint>
#include <span>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_format.h"

namespace qelix::storage {

// Random access to the bytes of one archive.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` from `offset`; false when the bytes are not all there.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// The archive of a compressed item stored in a compound file: the bytes of
// `stream` after the item header.
class ItemStreamZipSource : public ZipSource {
 public:
  ItemStreamZipSource(cfb::CompoundFile& file, cfb::EntryId stream, uint64_t stream_size)
      : file_(file), stream_(stream), size_(stream_size - kItemHeaderSize) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    cfb::Result<size_t> n = file_.Read(stream_, kItemHeaderSize + offset, out);
    return n.ok() && *n == out.size();
  }

 private:
  cfb::CompoundFile& file_;
  cfb::EntryId stream_;
  uint64_t size_;
};

// Unpacks the archive's first entry into `out`, which must be exactly the
// entry's size. False for a damaged archive, an entry of another size or
// a checksum mismatch; `out` then holds no meaningful bytes.
bool UnpackFirstEntry(ZipSource& source, std::span<uint8_t> out);

// Deflate expands at most about 1032:1; an item that claims more than this
// many bytes per archive byte cannot come from that archive.
inline constexpr uint64_t kMaxUnpackRatio = 1100;

}  // namespace qelix::storage
