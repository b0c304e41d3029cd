// The type icons: a sheet of paper with a folded corner and a coloured
// label carrying the type's letter, one per document type code.
#include <array>
#include <vector>

#include "retrieval/api/exports.h"
#include "retrieval/api/resources.h"

namespace qelix::draxil {
namespace {

struct IconStyle {
  uint8_t r, g, b;
  std::array<uint8_t, 5> glyph;  // 3 x 5 letter, bit 2 = left column
};

constexpr uint8_t kT[5] = {7, 2, 2, 2, 2};
constexpr uint8_t kR[5] = {6, 5, 6, 5, 5};
constexpr uint8_t kW[5] = {5, 5, 5, 7, 5};
constexpr uint8_t kH[5] = {5, 5, 7, 5, 5};
constexpr uint8_t kP[5] = {6, 5, 6, 4, 4};
constexpr uint8_t kZ[5] = {7, 1, 2, 4, 7};
constexpr uint8_t kD[5] = {6, 5, 5, 5, 6};
constexpr uint8_t kM[5] = {5, 7, 7, 5, 5};
constexpr uint8_t kE[5] = {7, 4, 6, 4, 7};

constexpr std::array<uint8_t, 5> Glyph(const uint8_t (&g)[5]) { return {g[0], g[1], g[2], g[3], g[4]}; }

// In the order of the type codes: text, RTF, Word, HTML, PDF, ZIP, DjVu,
// PowerPoint, MHT, e-mail.
const IconStyle kStyles[] = {
    {110, 110, 110, Glyph(kT)}, {40, 110, 200, Glyph(kR)}, {30, 60, 160, Glyph(kW)},
    {230, 120, 20, Glyph(kH)},  {200, 30, 30, Glyph(kP)},  {150, 110, 40, Glyph(kZ)},
    {120, 50, 160, Glyph(kD)},  {210, 70, 40, Glyph(kP)},  {20, 140, 140, Glyph(kM)},
    {40, 150, 60, Glyph(kE)},
};

IconStrip DrawStrip() {
  static std::vector<uint8_t> pixels;
  const int count = static_cast<int>(std::size(kStyles));
  const int width = kIconSize * count;
  pixels.assign(static_cast<size_t>(width) * kIconSize * 4, 0);  // transparent
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int i = 0; i < count; ++i) {
    const IconStyle& s = kStyles[i];
    int left = i * kIconSize;
    for (int y = 1; y <= 18; ++y) {
      for (int x = 3; x <= 16; ++x) {
        int fold = x - 12 - (y - 1);  // > 0 above the folded corner's diagonal
        if (fold > 0) continue;
        bool edge = x == 3 || x == 16 || y == 1 || y == 18 || fold == 0;
        if (edge) put(left + x, y, 70, 70, 70);
        else if (x >= 13 && y <= 4) put(left + x, y, 200, 200, 200);  // the fold
        else put(left + x, y, 255, 255, 255);
      }
    }
    for (int y = 7; y <= 17; ++y)
      for (int x = 4; x <= 15; ++x) put(left + x, y, s.r, s.g, s.b);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (s.glyph[row] & (4 >> col))
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) put(left + 7 + col * 2 + dx, 8 + row * 2 + dy, 255, 255, 255);
  }
  return {width, kIconSize, pixels};
}

}  // namespace

const IconStrip& TypeIcons() {
  static const IconStrip strip = DrawStrip();
  return strip;
}

}  // namespace qelix::draxil
