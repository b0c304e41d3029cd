// Encoding of decoded images for storage: JPEG at quality 85 and PNG, the
// PNG kept when it is strictly smaller.
#pragma once

#include <cstdint>
#include <vector>

namespace qelix::pdf {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes per pixel, rows top-down
};

// Each returns an empty vector when encoding fails.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);
std::vector<uint8_t> EncodePng(const RgbImage& image);

// The smaller of EncodeJpeg(image, 85) and EncodePng(image); JPEG on a tie.
std::vector<uint8_t> EncodeSmaller(const RgbImage& image);

}  // namespace qelix::pdf
