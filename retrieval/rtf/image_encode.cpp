/*
 * Encodes an RgbImage as JPEG through turbojpeg or as PNG through libpng's simplified API, and can
 * pick the smaller of the two. Both encoders first check that the pixel buffer holds exactly width
 * * height * 3 bytes. Both report failure as an empty vector, and EncodeSmaller relies on that to
 * fall back to whichever format did encode.
 */
#include "retrieval/rtf/image_encode.h"

#include <png.h>
#include <turbojpeg.h>

namespace qelix::rtf {

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 3)
    return {};
  tjhandle encoder = tjInitCompress();
  if (encoder == nullptr) return {};
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  std::vector<uint8_t> out;
  // Pitch 0 means the rows are packed tightly at width * 3; turbojpeg allocates the output, which
  // is freed below whether or not compression succeeded.
  if (tjCompress2(encoder, image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                  TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, quality, 0) == 0) {
    out.assign(jpeg, jpeg + jpegSize);
  }
  tjFree(jpeg);
  tjDestroy(encoder);
  return out;
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 3)
    return {};
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // This call only measures the encoded size. The write below then fills a buffer of that size,
  // and size receives the number of bytes actually written.
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeSmaller(const RgbImage& image) {
  std::vector<uint8_t> jpeg = EncodeJpeg(image, kJpegQuality);
  std::vector<uint8_t> png = EncodePng(image);
  if (jpeg.empty()) return png;
  // On equal sizes the JPEG is kept.
  if (!png.empty() && png.size() < jpeg.size()) return png;
  return jpeg;
}

}  // namespace qelix::rtf
