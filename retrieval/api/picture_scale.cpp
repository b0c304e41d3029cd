// The scaling rule of stored pictures and the resampler it uses.
#include "retrieval/api/picture.h"

#include <algorithm>
#include <cmath>

namespace qelix::draxil {
namespace {

// The source samples that make one output sample: weights[k] applies to
// sample first + k.
struct Tap {
  uint32_t first;
  std::vector<float> weights;
};

// Taps of a tent filter taking `length` samples to `newLength`: bilinear
// when enlarging, an area average when reducing.
std::vector<Tap> Taps(uint32_t length, uint32_t newLength) {
  // scale is the output length over the input length. When reducing, the support widens to 1/scale
  // source samples on each side, so every source sample contributes.
  double scale = static_cast<double>(newLength) / length;
  double support = scale < 1 ? 1 / scale : 1;
  std::vector<Tap> taps(newLength);
  for (uint32_t i = 0; i < newLength; ++i) {
    // This is the output sample's centre in source coordinates. Example, 4 to 2: scale 0.5 and
    // support 2, so output 0 is centred at 0.5. Samples 0..2 weigh 0.75, 0.75 and 0.25, normalised
    // to about 0.43, 0.43 and 0.14.
    double center = (i + 0.5) / scale - 0.5;
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)) + 1);
    int64_t hi = std::min<int64_t>(length - 1, static_cast<int64_t>(std::ceil(center + support)) - 1);
    // An empty range falls back to the single sample nearest the centre.
    if (hi < lo) lo = hi = std::clamp<int64_t>(std::llround(center), 0, length - 1);
    Tap& tap = taps[i];
    tap.first = static_cast<uint32_t>(lo);
    float sum = 0;
    for (int64_t x = lo; x <= hi; ++x) {
      float w = static_cast<float>(std::max(0.0, 1 - std::abs(x - center) / support));
      tap.weights.push_back(w);
      sum += w;
    }
    // All-zero weights fall back to the first sample. Dividing by the sum keeps the weights
    // totalling 1, so a flat colour stays flat.
    if (sum <= 0) {
      tap.weights.assign(tap.weights.size(), 0);
      tap.weights[0] = sum = 1;
    }
    for (float& w : tap.weights) w /= sum;
  }
  return taps;
}

}  // namespace

void StoredPictureSize(uint32_t width, uint32_t height, uint32_t* w, uint32_t* h) {
  // Doubling in 64 bits cannot overflow. Halving stops once either side is within its bound, so
  // 1000 x 800 stays 2000 x 1600, while 3000 x 2000 becomes 1500 x 1000.
  uint64_t sw = uint64_t{width} * 2, sh = uint64_t{height} * 2;
  while (sh > 1536 && sw > 2048) {
    sw /= 2;
    sh /= 2;
  }
  *w = static_cast<uint32_t>(sw);
  *h = static_cast<uint32_t>(sh);
}

Picture ScalePicture(const Picture& picture, uint32_t width, uint32_t height) {
  std::vector<Tap> across = Taps(picture.width, width);
  std::vector<Tap> down = Taps(picture.height, height);
  // Horizontal pass into floats, then vertical pass into bytes.
  std::vector<float> wide(size_t{width} * picture.height * 4);
  // wide starts zeroed, which the += accumulation relies on. It holds every source row at the new
  // width.
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = &picture.rgba[size_t{y} * picture.width * 4];
    for (uint32_t x = 0; x < width; ++x) {
      float* out = &wide[(size_t{y} * width + x) * 4];
      for (size_t k = 0; k < across[x].weights.size(); ++k)
        for (int c = 0; c < 4; ++c) out[c] += across[x].weights[k] * row[(across[x].first + k) * 4 + c];
    }
  }
  Picture scaled;
  scaled.width = width;
  scaled.height = height;
  scaled.rgba.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < down[y].weights.size(); ++k) {
        const float* in = &wide[((down[y].first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += down[y].weights[k] * in[c];
      }
      // Each sum is rounded and clamped to 0..255 to guard against float error.
      for (int c = 0; c < 4; ++c)
        scaled.rgba[(size_t{y} * width + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return scaled;
}

bool PrepareStoredPicture(std::span<const uint8_t> original, std::vector<uint8_t>* stored) {
  Picture picture;
  if (!DecodePicture(original, &picture)) return false;
  uint32_t w, h;
  StoredPictureSize(picture.width, picture.height, &w, &h);
  // Empty or oversized results are refused before any scaled buffer exists. The decoded buffer is
  // then freed after scaling, which lowers the peak while both encoders run.
  if (w == 0 || h == 0 || uint64_t{w} * h > kMaxStoredPicturePixels) return false;
  Picture scaled = ScalePicture(picture, w, h);
  picture.rgba.clear();
  picture.rgba.shrink_to_fit();
  std::vector<uint8_t> jpeg = EncodeJpeg(scaled, kStoredJpegQuality);
  std::vector<uint8_t> png = EncodePng(scaled);
  if (jpeg.empty() && png.empty()) return false;
  // PNG wins only when it is strictly smaller, and a tie goes to JPEG. If one encoder failed, the
  // other one's output is used.
  bool pngSmaller = !png.empty() && (jpeg.empty() || png.size() < jpeg.size());
  *stored = pngSmaller ? std::move(png) : std::move(jpeg);
  return true;
}

}  // namespace qelix::draxil
