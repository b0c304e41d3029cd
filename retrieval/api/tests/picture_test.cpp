// Storing pictures: decoding, the scaling rule, the choice of the smaller
// encoding, the item block handed to the engine, hostile headers.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "retrieval/api/find_handle_host.h"
#include "retrieval/api/item_block.h"
#include "retrieval/api/picture.h"
#include "retrieval/api/tests/fake_engine.h"

namespace qelix::draxil {
namespace {

using testing::FakeEngine;

Picture Filled(uint32_t w, uint32_t h, bool noisy) {
  Picture p;
  p.width = w;
  p.height = h;
  // size_t{w} widens before multiplying, so w*h*4 cannot overflow 32 bits.
  p.rgba.resize(size_t{w} * h * 4);
  std::mt19937 random(42);
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    // i/4 is the pixel index. For example, with w = 60 and i = 260, the pixel is 65, so x = 5 and
    // y = 1.
    size_t x = (i / 4) % w, y = (i / 4) / w;
    // Smooth shading with grain, as in a photograph; or one flat colour.
    p.rgba[i] = noisy ? static_cast<uint8_t>((x * 3 + random() % 40) & 0xFF) : 30;
    p.rgba[i + 1] = noisy ? static_cast<uint8_t>((y * 2 + random() % 40) & 0xFF) : 120;
    p.rgba[i + 2] = noisy ? static_cast<uint8_t>(((x + y) + random() % 40) & 0xFF) : 200;
    p.rgba[i + 3] = 255;
  }
  return p;
}

// Zeroes every field first. A null engine gets connection 0, matching the case where there is
// nothing to store into.
RetrievalRequest RequestFor(FakeEngine* engine) {
  RetrievalRequest request;
  std::memset(&request, 0, sizeof request);
  request.engine = engine;
  request.connectionId = engine ? FakeEngine::kConnection : 0;
  return request;
}

// Worked cases: 100x50 is doubled to 200x100, 1024x768 to 2048x1536, and 1000x3000 to 2000x6000.
// 1025x769 and 1500x1000 stay as they are. 5000x4000 is halved twice, 2500x2000 then 1250x1000.
TEST(StoredPictureSize, DoubledThenHalvedWhileBothAreLarge) {
  struct Case {
    uint32_t w, h, sw, sh;
  } cases[] = {
      {100, 50, 200, 100},    {1500, 1000, 1500, 1000}, {5000, 4000, 1250, 1000},
      {1000, 3000, 2000, 6000}, {1025, 769, 1025, 769}, {1024, 768, 2048, 1536},
  };
  for (const Case& c : cases) {
    uint32_t w, h;
    StoredPictureSize(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.sh) << c.w << "x" << c.h;
  }
}

TEST(StorePicture, KeepsTheSmallerEncodingAtTheScaledSize) {
  // Runs once with flat colour and once with grain, so each encoding gets to win once.
  for (bool noisy : {false, true}) {
    FakeEngine engine;
    RetrievalRequest request = RequestFor(&engine);
    FindHandleReaderHost host(request);
    Picture original = Filled(60, 40, noisy);
    std::vector<uint8_t> png = EncodePng(original);
    ASSERT_TRUE(host.CanStorePictures());
    // false marks the bytes as not final, so the host decodes, scales and re-encodes them before
    // storing.
    ASSERT_TRUE(host.StorePicture(png, false));
    ASSERT_EQ(engine.dataRecords.size(), 1u);

    const std::vector<uint8_t>& block = engine.dataRecords[0];
    std::span<const uint8_t> stored;
    ASSERT_TRUE(ItemBytes(block, &stored));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(stored.size() + 8, block.size());
    Picture decoded;
    ASSERT_TRUE(DecodePicture(stored, &decoded));
    // A 60x40 picture is stored at 120x80, doubled per StoredPictureSize.
    EXPECT_EQ(decoded.width, 120u);
    EXPECT_EQ(decoded.height, 80u);

    Picture scaled = ScalePicture(original, 120, 80);
    // Re-creates both candidates as the host makes them: JPEG at quality 85 and PNG, each of the
    // scaled picture. The smaller of the two is what gets stored.
    size_t jpegSize = EncodeJpeg(scaled, 85).size(), pngSize = EncodePng(scaled).size();
    // 0x89 is the first byte of the PNG signature; anything else is taken as the JPEG.
    bool storedPng = stored[0] == 0x89;
    EXPECT_EQ(storedPng, pngSize < jpegSize) << "noisy " << noisy;
    EXPECT_EQ(stored.size(), std::min(jpegSize, pngSize));
    EXPECT_EQ(storedPng, !noisy);  // flat colour packs best as PNG, grain as JPEG
  }
}

TEST(StorePicture, FinalBytesAndDataRecordsPassAsTheyAre) {
  FakeEngine engine;
  RetrievalRequest request = RequestFor(&engine);
  FindHandleReaderHost host(request);
  std::vector<uint8_t> bytes = {1, 2, 3};
  // true marks the bytes as final, so they are stored unchanged even though 1, 2, 3 is not a
  // picture.
  ASSERT_TRUE(host.StorePicture(bytes, true));
  EXPECT_EQ(engine.dataRecords[0], (std::vector<uint8_t>{0, 0, 0, 0, 11, 0, 0, 0, 1, 2, 3}));
  std::vector<uint8_t> link = MakeItemBlock(0x10, bytes);
  // A block from MakeItemBlock passes through AddDataRecord byte for byte.
  ASSERT_TRUE(host.AddDataRecord(link));
  EXPECT_EQ(engine.dataRecords[1], link);
}

TEST(StorePicture, RefusedWithoutEngineOrDecodablePicture) {
  RetrievalRequest none = RequestFor(nullptr);
  FindHandleReaderHost without(none);
  // Without an engine, CanStorePictures is false and StorePicture refuses.
  EXPECT_FALSE(without.CanStorePictures());
  EXPECT_FALSE(without.StorePicture(EncodePng(Filled(4, 4, false)), false));

  FakeEngine engine;
  RetrievalRequest request = RequestFor(&engine);
  FindHandleReaderHost host(request);
  // 100 bytes of 0x5A match no picture format.
  std::vector<uint8_t> garbage(100, 0x5A);
  EXPECT_FALSE(host.StorePicture(garbage, false));
  std::vector<uint8_t> truncated = EncodeJpeg(Filled(30, 30, true), 85);
  // Keeps the start of a JPEG but cuts away its data, so decoding fails after the format is
  // recognised.
  truncated.resize(20);
  EXPECT_FALSE(host.StorePicture(truncated, false));
  // Refused pictures leave the engine untouched.
  EXPECT_TRUE(engine.dataRecords.empty());
}

// A PNG whose header claims 30000 x 30000 pixels.
TEST(DecodePicture, HugeStatedDimensionsAreRefused) {
  std::vector<uint8_t> png = EncodePng(Filled(2, 2, false));
  // Writes big-endian, as PNG fields are stored.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // The IHDR data starts at offset 16: an 8-byte signature, a 4-byte length and a 4-byte chunk
  // type.
  put32(16, 30000);  // IHDR width
  put32(20, 30000);  // IHDR height
  // Recomputes the CRC over the chunk type and its 13 data bytes (17 bytes from offset 12), so the
  // chunk stays valid and only the stated size can cause the refusal.
  put32(29, static_cast<uint32_t>(crc32(0, &png[12], 17)));
  Picture picture;
  EXPECT_FALSE(DecodePicture(png, &picture));
  // On refusal the output picture is left empty.
  EXPECT_TRUE(picture.rgba.empty());
}

TEST(DecodePicture, BitmapsWithAndWithoutFileHeader) {
  // 2 x 2, 24 bits, bottom-up: blue, green / red, white.
  std::vector<uint8_t> dib(40, 0);
  // Info-header fields: header size 40, width 2, height 2 (positive, so rows run bottom-up), 1
  // plane, 24 bits per pixel.
  dib[0] = 40, dib[4] = 2, dib[8] = 2, dib[12] = 1, dib[14] = 24;
  // Pixels are stored blue, green, red. Two pixels take 6 bytes, padded to the next multiple of 4,
  // which is 8.
  const uint8_t rows[] = {255, 0, 0, 0, 255, 0, 0, 0,  // bottom row, padded to 8
                          0, 0, 255, 255, 255, 255, 0, 0};
  dib.insert(dib.end(), std::begin(rows), std::end(rows));
  // A 14-byte file header beginning "BM" with the rest zero; the decoder must accept the pixel
  // data both with and without it.
  std::vector<uint8_t> file = {'B', 'M'};
  file.resize(14, 0);
  file.insert(file.end(), dib.begin(), dib.end());
  for (const auto& bytes : {dib, file}) {
    Picture p;
    ASSERT_TRUE(DecodePicture(bytes, &p));
    ASSERT_EQ(p.width, 2u);
    EXPECT_EQ(std::vector<uint8_t>(p.rgba.begin(), p.rgba.begin() + 8),
              (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 255, 255}));  // top: red, white
    EXPECT_EQ(std::vector<uint8_t>(p.rgba.begin() + 8, p.rgba.end()),
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 255}));  // bottom: blue, green
  }
  // Dropping 4 bytes of pixel data leaves a short row, and the decoder refuses it.
  std::vector<uint8_t> cut(dib.begin(), dib.end() - 4);
  Picture p;
  EXPECT_FALSE(DecodePicture(cut, &p));
}

// Output callback for EGifOpen: appends to the vector held in UserData and returns length to
// report that every byte was taken.
int CollectGif(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// A GIF of one frame, `width` pixels wide, whose rows are given in the
// order they are stored; colour 1 is transparent.
std::vector<uint8_t> MakeGif(int width, const std::vector<std::vector<GifPixelType>>& storedRows,
                             bool interlaced) {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, CollectGif, &error);
  // Colour indexes 0..3 are red, blue, green and (9,9,9); index 1 becomes the transparent one
  // below.
  GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  int height = static_cast<int>(storedRows.size());
  EGifSetGifVersion(gif, true);
  // Colour resolution is 2 bits and the background index is 0, with the four-entry map as the
  // global colour table.
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  GraphicsControlBlock control{};
  control.TransparentColor = 1;
  GifByteType extension[4];
  size_t extensionLength = EGifGCBToExtension(&control, extension);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength), extension);
  // With interlaced set, EGifPutLine receives rows in storage order, so storedRows is written
  // exactly as given.
  EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
  for (auto row : storedRows) EGifPutLine(gif, row.data(), width);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST(DecodePicture, GifFirstFrameWithTransparency) {
  Picture p;
  ASSERT_TRUE(DecodePicture(MakeGif(3, {{0, 1, 0}}, false), &p));
  // Pixel 0 is opaque red, pixel 1 (transparent) is all zero, and pixel 2 is opaque red.
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}));
}

TEST(DecodePicture, InterlacedGifRowsComeBackInOrder) {
  // Rows 0..4 hold colours 0, 2, 3, 2, 3; interlaced storage order is 0, 4, 2, 1, 3.
  Picture p;
  // Stored rows 0, 3, 3, 2, 2 land at image rows 0, 4, 2, 1, 3. That makes rows 0..4 hold colours
  // 0, 2, 3, 2, 3, whose green values are 0, 255, 9, 255, 9.
  ASSERT_TRUE(DecodePicture(MakeGif(1, {{0}, {3}, {3}, {2}, {2}}, true), &p));
  std::vector<uint8_t> green;
  for (uint32_t y = 0; y < p.height; ++y) green.push_back(p.rgba[y * 4 + 1]);
  EXPECT_EQ(green, (std::vector<uint8_t>{0, 255, 9, 255, 9}));
}

TEST(DecodePicture, GifFrameStatingHugeSizeIsRefused) {
  std::vector<uint8_t> gif = MakeGif(3, {{0, 1, 0}}, false);
  // Searches from offset 13, past the 6-byte signature and 7-byte screen descriptor, for 0x2C, the
  // image separator. Bytes 5..8 after it hold the frame's width and height, little-endian.
  auto descriptor = std::find(gif.begin() + 13, gif.end(), 0x2C) - gif.begin();
  for (int i = 5; i <= 8; ++i) gif[descriptor + i] = 0xFF;  // 65535 x 65535
  Picture p;
  EXPECT_FALSE(DecodePicture(gif, &p));
  EXPECT_TRUE(p.rgba.empty());
}

}  // namespace
}  // namespace qelix::draxil
