// Decoders of the picture formats met inside documents. Each checks the
// stated dimensions against the pixel limit before allocating.
#include "retrieval/api/picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace qelix::draxil {
namespace {

// The product is formed in 64 bits and checked before any buffer exists, so 5000 x 5000 passes and
// 5001 x 5000 is refused. The zero fill leaves every pixel that a decoder never writes as
// transparent black.
bool Allocate(Picture* picture, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || width * height > kMaxPicturePixels) return false;
  picture->width = static_cast<uint32_t>(width);
  picture->height = static_cast<uint32_t>(height);
  picture->rgba.assign(width * height * 4, 0);
  return true;
}

// The manager comes first, so the err pointer that libjpeg passes to the handlers can be cast back
// to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the decoder's
// setjmp. The quiet handler drops all messages.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct GifSource {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

// Serves giflib's reads from the span, clamped to the bytes left. A short count reports the end of
// the input, and the offset never passes the end.
int GifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  size_t n = std::min<size_t>(static_cast<size_t>(length), source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> bytes, Picture* picture) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegQuiet;
  jpeg_create_decompress(&info);
  // The jump is armed after the decompressor exists, so every failure reached through JpegFail can
  // destroy it. The picture may be left partly filled.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !Allocate(picture, info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // This libjpeg-turbo colour space gives 4 bytes a pixel, the layout of rgba, so each scanline is
  // written straight into its picture row.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture->rgba.data() + size_t{info.output_scanline} * picture->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool DecodePng(std::span<const uint8_t> bytes, Picture* picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // This call reads only the header, filling in width and height. RGBA output is requested after
  // it, and the library converts to it while finishing.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  if (!Allocate(picture, image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // A row stride of 0 means rows packed at width x 4 bytes, which is how rgba is laid out.
  bool ok = png_image_finish_read(&image, nullptr, picture->rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

namespace {

// Reads records up to the first image, frame by frame line, so that the
// frame's size is checked before anything is allocated for it.
bool ReadFirstGifFrame(GifFileType* gif, Picture* picture) {
  int transparent = NO_TRANSPARENT_COLOR;
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* data = nullptr;
      if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) return false;
      while (data != nullptr) {
        GraphicsControlBlock control;
        // The extension's data holds its length byte followed by the bytes. The last transparent
        // index seen before the image applies to that image.
        if (code == GRAPHICS_EXT_FUNC_CODE && DGifExtensionToGCB(data[0], data + 1, &control) == GIF_OK)
          transparent = control.TransparentColor;
        if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return false;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
      const GifImageDesc& desc = gif->Image;
      const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      if (colors == nullptr || desc.Width <= 0 || desc.Height <= 0 ||
          uint64_t(desc.Width) * uint64_t(desc.Height) > kMaxPicturePixels)
        return false;
      // The canvas is the logical screen when the screen states a size, otherwise the frame
      // itself. Allocate checks the canvas separately from the frame.
      uint32_t width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
      uint32_t height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
      if (!Allocate(picture, width, height)) return false;
      std::vector<GifPixelType> raster(size_t(desc.Width) * desc.Height);
      // Interlaced frames come in four passes over the rows.
      const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      // A non-interlaced frame starts at the last pass and reads rows in order with step 1. An
      // interlaced frame of height 10 reads rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (int pass = desc.Interlace ? 0 : 3; pass < 4; ++pass)
        for (int y = desc.Interlace ? starts[pass] : 0; y < desc.Height; y += desc.Interlace ? steps[pass] : 1)
          if (DGifGetLine(gif, &raster[size_t(y) * desc.Width], desc.Width) == GIF_ERROR) return false;
      for (int y = 0; y < desc.Height; ++y) {
        for (int x = 0; x < desc.Width; ++x) {
          int64_t cx = int64_t(desc.Left) + x, cy = int64_t(desc.Top) + y;
          // The frame is placed at its Left/Top offset and clipped to the canvas. A transparent or
          // out-of-palette index leaves that canvas pixel at zero.
          if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
          int index = raster[size_t(y) * desc.Width + x];
          if (index == transparent || index >= colors->ColorCount) continue;
          uint8_t* px = &picture->rgba[(size_t(cy) * width + size_t(cx)) * 4];
          px[0] = colors->Colors[index].Red;
          px[1] = colors->Colors[index].Green;
          px[2] = colors->Colors[index].Blue;
          px[3] = 255;
        }
      }
      return true;
    }
  } while (type != TERMINATE_RECORD_TYPE);
  return false;
}

}  // namespace

bool DecodeGif(std::span<const uint8_t> bytes, Picture* picture) {
  GifSource source{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, GifRead, &error);
  if (gif == nullptr) return false;
  bool ok = ReadFirstGifFrame(gif, picture);
  DGifCloseFile(gif, &error);
  return ok;
}

// Uncompressed device-independent bitmaps with or without the file header,
// 1, 4, 8, 24 or 32 bits a pixel.
bool DecodeBmp(std::span<const uint8_t> bytes, Picture* picture) {
  // The file header's pixel offset is not used; the pixel start is derived from the info header
  // and the palette. Info header fields: size at 0, width at 4, height at 8, bits at 14,
  // compression at 16, palette count at 32.
  if (bytes.size() >= 14 && bytes[0] == 'B' && bytes[1] == 'M') bytes = bytes.subspan(14);
  if (bytes.size() < 40) return false;
  uint32_t headerSize = ReadLe32(&bytes[0]);
  int32_t width = static_cast<int32_t>(ReadLe32(&bytes[4]));
  int32_t height = static_cast<int32_t>(ReadLe32(&bytes[8]));
  uint16_t bits = ReadLe16(&bytes[14]);
  uint32_t compression = ReadLe32(&bytes[16]);
  uint32_t paletteCount = ReadLe32(&bytes[32]);
  bool topDown = height < 0;
  // A negative height means the rows are stored top-down. Negating in 64 bits keeps the most
  // negative height from overflowing.
  uint64_t rows = topDown ? -static_cast<int64_t>(height) : height;
  if (headerSize < 40 || headerSize > bytes.size() || width <= 0 || rows == 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (compression != 0 && !(compression == 3 && bits == 32)) return false;
  if (bits <= 8 && paletteCount == 0) paletteCount = 1u << bits;
  if (bits > 8) paletteCount = 0;
  // At 32 bits with bit fields, the masks are not read, and bytes are taken in blue, green, red
  // order as for uncompressed data. A 40-byte header is followed by three 4-byte masks, which come
  // before the palette.
  size_t paletteStart = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
  size_t pixelStart = paletteStart + size_t{paletteCount} * 4;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits need 72 bits, rounded up to 96, which is 12
  // bytes.
  uint64_t stride = ((uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32) * 4;
  // Testing pixelStart first keeps the subtraction from wrapping. Since every index used stays
  // below paletteCount, each palette entry lies before pixelStart.
  if (paletteCount > 256 || pixelStart > bytes.size() || stride * rows > bytes.size() - pixelStart)
    return false;
  if (!Allocate(picture, static_cast<uint32_t>(width), rows)) return false;
  for (uint64_t y = 0; y < rows; ++y) {
    // Bottom-up files store the lowest row first, so output row y comes from stored row rows - 1 -
    // y.
    const uint8_t* row = &bytes[pixelStart + (topDown ? y : rows - 1 - y) * stride];
    for (uint32_t x = 0; x < picture->width; ++x) {
      uint8_t* px = &picture->rgba[(y * picture->width + x) * 4];
      px[3] = 255;
      if (bits >= 24) {
        const uint8_t* s = row + x * (bits / 8);
        px[0] = s[2];
        px[1] = s[1];
        px[2] = s[0];
        continue;
      }
      uint32_t bitOffset = x * bits;
      // Indices are packed from the high bits. At 4 bits, x = 1 gives bit offset 4 and a shift of
      // 8 - 4 - 4 = 0, which selects the low nibble of byte 0.
      uint32_t index = (row[bitOffset / 8] >> (8 - bits - bitOffset % 8)) & ((1u << bits) - 1);
      // An index past the palette leaves the pixel opaque black, because alpha is already set.
      if (index >= paletteCount) continue;
      const uint8_t* entry = &bytes[paletteStart + index * 4];
      px[0] = entry[2];
      px[1] = entry[1];
      px[2] = entry[0];
    }
  }
  return true;
}

bool DecodePicture(std::span<const uint8_t> bytes, Picture* picture) {
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return DecodeJpeg(bytes, picture);
  if (starts({0x89, 'P', 'N', 'G'})) return DecodePng(bytes, picture);
  if (starts({'G', 'I', 'F', '8'})) return DecodeGif(bytes, picture);
  // A bitmap without the file header is recognised by an info header size of 40 to 124 in its
  // first four bytes. This test runs only after the other signatures have failed.
  if (starts({'B', 'M'}) || (bytes.size() >= 4 && ReadLe32(bytes.data()) >= 40 &&
                             ReadLe32(bytes.data()) <= 124))
    return DecodeBmp(bytes, picture);
  return false;
}

}  // namespace qelix::draxil
