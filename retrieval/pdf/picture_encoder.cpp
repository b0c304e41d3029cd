/*
 * Encodes an RGB image as JPEG through libjpeg, into a buffer that libjpeg allocates, and as PNG
 * through libpng, appended to a vector by a write callback; both recover from library errors
 * through setjmp. EncodeSmaller runs both encoders and keeps the smaller result.
 */
#include "retrieval/pdf/picture_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace qelix::pdf {
namespace {

struct JpegError {
  // The manager must be the first member: libjpeg hands back a pointer to it as info->err, and
  // OnJpegError casts that pointer to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Jumps back to the setjmp in CompressJpeg instead of letting libjpeg's default handler end the
// process.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// Everything libjpeg touches lives here, so the longjmp on an error leaves
// no C++ object half-built.
bool CompressJpeg(const RgbImage& image, int quality, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.output_message = OnJpegMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // With *out null, jpeg_mem_dest allocates the output itself; EncodeJpeg frees it whether or not
  // compression succeeded.
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  while (info.next_scanline < info.image_height) {
    // Row y starts at y * width * 3; for width 100, row 2 starts at byte 600.
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

void AppendPngData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

bool Valid(const RgbImage& image) {
  // The pixel count must match exactly: a 2 by 3 image needs 18 bytes.
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality) {
  if (!Valid(image)) return {};
  unsigned char* data = nullptr;
  unsigned long size = 0;
  bool ok = CompressJpeg(image, quality, &data, &size);
  std::vector<uint8_t> out;
  if (ok && data) out.assign(data, data + size);
  std::free(data);
  return out;
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  if (!Valid(image)) return {};
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng longjmps here on an error, and the partial output is
  // discarded.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, AppendPngData, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodeSmaller(const RgbImage& image) {
  std::vector<uint8_t> jpeg = EncodeJpeg(image, 85);
  std::vector<uint8_t> png = EncodePng(image);
  // A 12000-byte JPEG and a 9000-byte PNG give the PNG; a tie or an empty PNG gives the JPEG,
  // which is empty when both fail.
  if (!png.empty() && (jpeg.empty() || png.size() < jpeg.size())) return png;
  return jpeg;
}

}  // namespace qelix::pdf
