/*
 * Finds and converts the bitmap that a Windows metafile draws. FindStretchedDib walks the records
 * from the caller's offset. It stops at the end record, at a record shorter than its 6-byte
 * header, or at one that runs past the buffer. It returns the first stretch-blit bitmap whose
 * header reads and whose parts fit. MetafileBitmapAsImage decodes that bitmap and encodes it in
 * the smaller format.
 */
#include "retrieval/rtf/metafile_bitmap.h"

#include "common/draxil/le_bytes.h"
#include "retrieval/rtf/dib.h"
#include "retrieval/rtf/image_encode.h"

namespace qelix::rtf {

using draxil::Le16;
using draxil::Le32;

namespace {

// Record header (size, function), raster operation and eight 16-bit
// coordinates come before the bitmap of a META_DIBSTRETCHBLT record.
constexpr size_t kStretchBltBitmapOffset = 6 + 4 + 16;
constexpr uint16_t kMetaEof = 0x0000;

}  // namespace

std::optional<std::span<const uint8_t>> FindStretchedDib(std::span<const uint8_t> metafile, size_t firstRecord) {
  size_t at = firstRecord;
  // Testing at <= size first keeps the subtraction from wrapping when firstRecord lies past the
  // end.
  while (at <= metafile.size() && metafile.size() - at >= 6) {
    // Sizes count 16-bit words, so 0x20 means 64 bytes; the doubling is done in 64 bits.
    uint64_t recordBytes = uint64_t{Le32(metafile, at)} * 2;
    uint16_t function = Le16(metafile, at + 4);
    // Requiring at least 6 bytes guarantees the walk always moves forward.
    if (recordBytes < 6 || recordBytes > metafile.size() - at || function == kMetaEof) break;
    if (function == kMetaDibStretchBlt && recordBytes > kStretchBltBitmapOffset) {
      std::span<const uint8_t> dib = metafile.subspan(at + kStretchBltBitmapOffset, recordBytes - kStretchBltBitmapOffset);
      std::optional<DibHeader> header = ReadDibHeader(dib);
      // Only bitmaps with colorsUsed 0 are taken, because the palette size is worked out from the
      // bit depth alone; TotalBytes must also fit the record.
      if (header && header->colorsUsed == 0 && header->TotalBytes() <= dib.size()) return dib;
    }
    at += recordBytes;
  }
  return std::nullopt;
}

std::vector<uint8_t> MetafileBitmapAsImage(std::span<const uint8_t> metafile, size_t firstRecord) {
  std::optional<std::span<const uint8_t>> dib = FindStretchedDib(metafile, firstRecord);
  if (!dib) return {};
  std::optional<RgbImage> image = DecodeDib(*dib);
  if (!image) return {};
  return EncodeSmaller(*image);
}

}  // namespace qelix::rtf
