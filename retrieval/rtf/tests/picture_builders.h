// Builders of small bitmaps and metafiles for the picture tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

namespace qelix::testing {

// Writes the low 16 bits of v as two bytes, low byte first, and drops any higher bits.
inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8 & 0xFF);
}
// Writes the low half first, so 0x11223344 comes out as the bytes 44 33 22 11.
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// A packed DIB. `value(x, y)` (y = 0 is the top row) gives a palette index
// for 8 bits or fewer, a 5-5-5 word for 16 bits and 0xRRGGBB otherwise.
inline std::vector<uint8_t> MakeDib(int32_t width, int32_t height, uint16_t bits,
                                    const std::vector<uint32_t>& palette,
                                    const std::function<uint32_t(int, int)>& value, bool topDown = false) {
  // The 40-byte info header comes first: its size, the width, the height, one plane, the bit
  // count, then six zero fields, so no compression is declared and the palette has its full size.
  // A top-down bitmap is written with a negative height.
  std::vector<uint8_t> dib;
  PutLe32(dib, 40);
  PutLe32(dib, width);
  PutLe32(dib, topDown ? -height : height);
  PutLe16(dib, 1);
  PutLe16(dib, bits);
  for (int i = 0; i < 6; ++i) PutLe32(dib, 0);  // compression, size, resolution, colour counts
  if (bits <= 8) {
    // Depths of 8 bits or fewer get all 1 << bits palette entries, and entries past the given
    // palette are filled with 0, so 4 bits always writes 16 entries.
    for (uint32_t i = 0; i < (1u << bits); ++i) PutLe32(dib, i < palette.size() ? palette[i] : 0);
  }
  // Each row is padded to a multiple of 4 bytes: 5 pixels at 24 bits take (120 + 31) / 32 * 4 = 16
  // bytes.
  size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  for (int row = 0; row < height; ++row) {
    // A bottom-up bitmap stores its last picture row first, so file row 0 holds y = height - 1.
    int y = topDown ? row : height - 1 - row;
    std::vector<uint8_t> line(stride, 0);
    for (int x = 0; x < width; ++x) {
      uint32_t v = value(x, y);
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        // Pixels fill each byte from the high bit down: at 4 bits, x = 0 is shifted by 4 into the
        // high nibble and x = 1 by 0 into the low nibble.
        line[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      } else if (bits == 16) {
        line[x * 2] = v & 0xFF;
        line[x * 2 + 1] = v >> 8 & 0xFF;
      } else {
        // 24-bit and 32-bit pixels are stored as blue, green, red, and the fourth byte of a 32-bit
        // pixel stays 0.
        uint8_t* p = &line[x * (bits / 8)];
        p[0] = v & 0xFF;
        p[1] = v >> 8 & 0xFF;
        p[2] = v >> 16 & 0xFF;
      }
    }
    dib.insert(dib.end(), line.begin(), line.end());
  }
  return dib;
}

// A metafile (standard 18-byte header, no placeable header) that draws `dib`
// with one META_DIBSTRETCHBLT record.
inline std::vector<uint8_t> MakeBitmapMetafile(std::vector<uint8_t> dib, int32_t width, int32_t height) {
  // Metafile sizes count 16-bit words, so a bitmap of odd length gets one pad byte.
  if (dib.size() % 2) dib.push_back(0);
  std::vector<uint8_t> records;
  // The record size is counted in words. The 4-byte size, the 2-byte function, the 4-byte raster
  // operation and eight 2-byte coordinates make 26 bytes before the bitmap.
  PutLe32(records, static_cast<uint32_t>(26 + dib.size()) / 2);
  PutLe16(records, 0x0B41);
  PutLe32(records, 0x00CC0020);
  // Two rectangles of height, width, y = 0 and x = 0, one for the source and one for the
  // destination.
  for (int32_t v : {height, width, 0, 0, height, width, 0, 0}) PutLe16(records, static_cast<uint16_t>(v));
  records.insert(records.end(), dib.begin(), dib.end());
  // A three-word record with function 0 ends the record list.
  PutLe32(records, 3);
  PutLe16(records, 0);
  std::vector<uint8_t> wmf;
  // The 18-byte header holds type 1, a header size of 9 words, version 0x300, the total size in
  // words, an object count of 0, the largest record in words (here the stretch record) and a zero
  // word.
  PutLe16(wmf, 1);
  PutLe16(wmf, 9);
  PutLe16(wmf, 0x300);
  PutLe32(wmf, static_cast<uint32_t>(18 + records.size()) / 2);
  PutLe16(wmf, 0);
  PutLe32(wmf, static_cast<uint32_t>(26 + dib.size()) / 2);
  PutLe16(wmf, 0);
  wmf.insert(wmf.end(), records.begin(), records.end());
  return wmf;
}

// Writes lowercase hex pairs and puts a CRLF after every 64 bytes, so readers meet line breaks
// inside the hex data.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
    if (i % 64 == 63) out += "\r\n";
  }
  return out;
}

struct DecodedImage {
  std::string format;  // "png" or "jpeg"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // PNG only
};

inline std::optional<DecodedImage> DecodeImage(const std::vector<uint8_t>& file) {
  DecodedImage out;
  // A PNG is recognised by its first two signature bytes. Anything else is tried as JPEG, and only
  // the JPEG header is read, so rgb stays empty for JPEG.
  if (file.size() > 8 && file[0] == 0x89 && file[1] == 'P') {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE with the RGB format gives 3 bytes per pixel, and a row stride of 0 makes
    // libpng write packed rows.
    out.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) return std::nullopt;
    out.format = "png";
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    return out;
  }
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0, colorspace = 0;
  int ok = tjDecompressHeader3(decoder, file.data(), file.size(), &out.width, &out.height, &subsampling, &colorspace);
  tjDestroy(decoder);
  if (ok != 0) return std::nullopt;
  out.format = "jpeg";
  return out;
}

}  // namespace qelix::testing
