// JPEG and PNG encoders of stored pictures.
#include "retrieval/api/picture.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace qelix::draxil {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Checks every fourth byte, which is the alpha; an empty picture counts as opaque.
bool IsOpaque(const Picture& picture) {
  for (size_t i = 3; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 255) return false;
  return true;
}

// JPEG has no transparency: transparent parts are laid over white.
std::vector<uint8_t> OverWhite(const Picture& picture) {
  std::vector<uint8_t> rgb(size_t{picture.width} * picture.height * 3);
  // Blends each channel over white with weight alpha/255: alpha 0 gives 255, alpha 255 keeps the
  // colour, and alpha 128 over black gives 127.
  for (size_t p = 0, q = 0; p < picture.rgba.size(); p += 4, q += 3) {
    unsigned alpha = picture.rgba[p + 3];
    for (int c = 0; c < 3; ++c)
      rgb[q + c] = static_cast<uint8_t>((picture.rgba[p + c] * alpha + 255 * (255 - alpha)) / 255);
  }
  return rgb;
}

// Compresses `rgb` into a buffer that libjpeg allocates; false on error.
bool CompressJpeg(const Picture& picture, const std::vector<uint8_t>& rgb, int quality,
                  unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  jpeg_create_compress(&info);
  // The jump is armed right after creation, so a failure in any later call destroys the compressor
  // and returns false. The output buffer may already have been allocated by then.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the input description has to be set before this
  // call.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t{info.next_scanline} * picture.width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality) {
  std::vector<uint8_t> rgb = OverWhite(picture);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<uint8_t> jpeg;
  if (CompressJpeg(picture, rgb, quality, &out, &outSize)) jpeg.assign(out, out + outSize);
  // The buffer comes from jpeg_mem_dest and is freed whether compression succeeded or not. Freeing
  // the initial null is harmless.
  std::free(out);
  return jpeg;
}

std::vector<uint8_t> EncodePng(const Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  bool opaque = IsOpaque(picture);
  // A fully opaque picture is written without its alpha channel. For opaque pixels, OverWhite
  // simply copies the colour.
  image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgb;
  const void* pixels = picture.rgba.data();
  if (opaque) {
    rgb = OverWhite(picture);
    pixels = rgb.data();
  }
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the size needed. The second call writes into a
  // buffer of that size, which is then shrunk to the bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return {};
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) return {};
  png.resize(size);
  return png;
}

}  // namespace qelix::draxil
