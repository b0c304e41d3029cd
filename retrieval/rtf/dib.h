// Device-independent bitmaps as Windows metafiles carry them.
//
// DecodeDib turns a packed DIB (a BITMAPINFOHEADER of 40 bytes or more, the
// colour table, then the pixel rows) into RGB pixels. Uncompressed bitmaps of
// 1, 4, 8, 16 (5-5-5), 24 and 32 bits per pixel are decoded; anything else,
// and any bitmap whose parts do not fit in `dib`, gives nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qelix::rtf {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // R, G, B per pixel, top row first
};

// The parts of a BITMAPINFOHEADER a reader checks before decoding.
struct DibHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint64_t paletteBytes = 0;  // 4 x 2^bits for 8 bits or fewer, else 0
  uint64_t imageBytes = 0;    // from the header, or computed when it says 0
  uint64_t TotalBytes() const { return headerSize + paletteBytes + imageBytes; }
};

std::optional<DibHeader> ReadDibHeader(std::span<const uint8_t> dib);
std::optional<RgbImage> DecodeDib(std::span<const uint8_t> dib);

}  // namespace qelix::rtf
