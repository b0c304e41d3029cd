// Pictures met inside documents, prepared for storing in the database:
// decoded (JPEG, PNG, GIF, BMP/DIB), scaled to w = 2 x width and
// h = 2 x height halved together while h > 1536 and w > 2048, encoded as
// JPEG (quality 85) and as PNG, and the strictly smaller PNG kept, else the
// JPEG. Pictures beyond the pixel limits below are refused, so a hostile
// header cannot demand unbounded memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qelix::draxil {

inline constexpr uint64_t kMaxPicturePixels = 25'000'000;        // decoded
inline constexpr uint64_t kMaxStoredPicturePixels = 16'000'000;  // scaled
inline constexpr int kStoredJpegQuality = 85;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // rows top-down, 4 bytes a pixel
};

bool DecodePicture(std::span<const uint8_t> bytes, Picture* picture);
bool DecodeJpeg(std::span<const uint8_t> bytes, Picture* picture);
bool DecodePng(std::span<const uint8_t> bytes, Picture* picture);
bool DecodeGif(std::span<const uint8_t> bytes, Picture* picture);
bool DecodeBmp(std::span<const uint8_t> bytes, Picture* picture);

// Empty on failure.
std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality);
std::vector<uint8_t> EncodePng(const Picture& picture);

void StoredPictureSize(uint32_t width, uint32_t height, uint32_t* w, uint32_t* h);
Picture ScalePicture(const Picture& picture, uint32_t width, uint32_t height);

// The bytes to store for `original`; false when it cannot be decoded or is
// too large.
bool PrepareStoredPicture(std::span<const uint8_t> original, std::vector<uint8_t>* stored);

}  // namespace qelix::draxil
