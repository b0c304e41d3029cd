/*
 * Reads and decodes packed device-independent bitmaps. ReadDibHeader reads the little-endian
 * fields of the fixed header, rejects empty or oversized bitmaps, and works out the palette and
 * pixel sizes. DecodeDib calls it, checks that the palette and the rows lie inside the buffer, and
 * then converts each pixel to RGB, flipping bottom-up bitmaps so the top row comes first.
 */
#include "retrieval/rtf/dib.h"

#include <cstdlib>

#include "common/draxil/le_bytes.h"

namespace qelix::rtf {

using draxil::Le16;
using draxil::Le32;

namespace {

// Refuses bitmaps that would need absurd amounts of memory.
constexpr uint64_t kMaxPixels = 64u * 1024 * 1024;
constexpr uint32_t kBiRgb = 0;

// Rows are padded to whole 32-bit words: width 5 at 24 bits is 120 bits, (120+31)/32*4 gives 16
// bytes.
uint64_t RowBytes(uint64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace

std::optional<DibHeader> ReadDibHeader(std::span<const uint8_t> dib) {
  // The fields read below sit at offsets up to 36, so 40 bytes must be present.
  if (dib.size() < 40) return std::nullopt;
  DibHeader h;
  h.headerSize = Le32(dib, 0);
  h.width = static_cast<int32_t>(Le32(dib, 4));
  h.height = static_cast<int32_t>(Le32(dib, 8));
  h.bitsPerPixel = Le16(dib, 14);
  h.compression = Le32(dib, 16);
  uint32_t imageSize = Le32(dib, 20);
  h.colorsUsed = Le32(dib, 32);
  // The height may be negative (rows top-down) but not zero or INT32_MIN, which has no positive
  // int32 counterpart.
  if (h.headerSize < 40 || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return std::nullopt;
  uint64_t rows = static_cast<uint64_t>(std::llabs(h.height));
  // Both factors are below 2^31, so the 64-bit product cannot overflow; 8192 x 8192 is exactly the
  // limit and passes.
  if (static_cast<uint64_t>(h.width) * rows > kMaxPixels) return std::nullopt;
  // 4 bytes per palette entry, 2^bits entries: 8 bits gives 1024 bytes; colorsUsed is not taken
  // into account.
  if (h.bitsPerPixel <= 8) h.paletteBytes = 4ull << h.bitsPerPixel;
  h.imageBytes = imageSize != 0 ? imageSize : RowBytes(h.width, h.bitsPerPixel) * rows;
  return h;
}

std::optional<RgbImage> DecodeDib(std::span<const uint8_t> dib) {
  std::optional<DibHeader> h = ReadDibHeader(dib);
  if (!h || h->compression != kBiRgb) return std::nullopt;
  const uint32_t bits = h->bitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  const uint32_t width = static_cast<uint32_t>(h->width);
  const uint32_t height = static_cast<uint32_t>(std::llabs(h->height));
  const uint64_t stride = RowBytes(width, bits);
  const uint64_t pixelStart = h->headerSize + h->paletteBytes;
  // pixelStart is checked first, so the subtraction cannot wrap; the pixel cap keeps stride *
  // height within 64 bits.
  if (pixelStart > dib.size() || stride * height > dib.size() - pixelStart) return std::nullopt;
  std::span<const uint8_t> palette = dib.subspan(h->headerSize, h->paletteBytes);
  std::span<const uint8_t> rows = dib.subspan(pixelStart, stride * height);

  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 3);
  const bool bottomUp = h->height > 0;
  for (uint32_t y = 0; y < height; ++y) {
    // In bottom-up bitmaps output row 0 reads the last stored row.
    std::span<const uint8_t> row = rows.subspan((bottomUp ? height - 1 - y : y) * stride, stride);
    uint8_t* out = &image.pixels[static_cast<size_t>(y) * width * 3];
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      uint32_t r, g, b;
      if (bits <= 8) {
        uint32_t bitPos = x * bits;
        // Pixels are packed from the high bit down: at 4 bits, x = 3 gives bitPos 12, byte 1 and
        // shift 0, which is the low nibble.
        uint32_t index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      } else if (bits == 16) {
        // 5-5-5 with the top bit ignored; each 5-bit value is scaled so that 31 becomes 255.
        uint32_t v = row[x * 2] | row[x * 2 + 1] << 8;
        r = (v >> 10 & 31) * 255 / 31;
        g = (v >> 5 & 31) * 255 / 31;
        b = (v & 31) * 255 / 31;
      } else {
        // At 24 and 32 bits the bytes are blue, green, red; the fourth byte of a 32-bit pixel is
        // not used.
        const uint8_t* p = &row[x * (bits / 8)];
        b = p[0];
        g = p[1];
        r = p[2];
      }
      out[0] = static_cast<uint8_t>(r);
      out[1] = static_cast<uint8_t>(g);
      out[2] = static_cast<uint8_t>(b);
    }
  }
  return image;
}

}  // namespace qelix::rtf
