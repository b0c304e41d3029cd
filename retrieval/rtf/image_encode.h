// JPEG and PNG encoding of decoded bitmaps, for pictures that documents
// carry in a form the database does not keep (metafile bitmaps).
#pragma once

#include <cstdint>
#include <vector>

#include "retrieval/rtf/dib.h"

namespace qelix::rtf {

inline constexpr int kJpegQuality = 85;

// Each returns the encoded file, or an empty vector when encoding fails.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);
std::vector<uint8_t> EncodePng(const RgbImage& image);

// The PNG when it is strictly smaller than the JPEG of quality 85, else the
// JPEG (whichever one could be made when the other fails).
std::vector<uint8_t> EncodeSmaller(const RgbImage& image);

}  // namespace qelix::rtf
