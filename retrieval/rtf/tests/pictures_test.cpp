/*
 * Tests the RTF reader's picture path from the bottom up. It decodes packed bitmaps at every
 * depth, chooses between PNG and JPEG output, and finds a bitmap inside a metafile. Then whole
 * ReadRtf runs check the HLNK markers written into the text and the bytes handed to the host.
 * Bitmaps and metafiles are built in memory by the builder helpers. Each reader run goes through
 * RunReader, so stored pictures come back in ReaderRun.stored in the order the reader stored them.
 */
#include <gtest/gtest.h>

#include <random>

#include "retrieval/rtf/dib.h"
#include "retrieval/rtf/image_encode.h"
#include "retrieval/rtf/metafile_bitmap.h"
#include "retrieval/rtf/rtf_reader.h"
#include "retrieval/rtf/tests/picture_builders.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::rtf {
namespace {

using testing::DecodeImage;
using testing::Hex;
using testing::MakeBitmapMetafile;
using testing::MakeDib;
using testing::RunReader;

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Red, green, blue of pixel (x, y) of a decoded image.
std::array<uint8_t, 3> PixelAt(const RgbImage& image, uint32_t x, uint32_t y) {
  // Decoded pixels are read as packed rows of 3 bytes with no padding, so pixel (2, 1) of a 5-wide
  // image starts at byte (1 * 5 + 2) * 3 = 21.
  const uint8_t* p = &image.pixels[(y * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

struct DibCase {
  const char* name;
  uint16_t bits;
  bool topDown;
};

class DibDecoding : public ::testing::TestWithParam<DibCase> {};

// A 5 x 3 bitmap whose pixel (x, y) is one of four colours chosen by x + y.
TEST_P(DibDecoding, DecodesEveryDepth) {
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const uint32_t rgb[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const uint32_t rgb555[4] = {0x0000, 0x7C00, 0x03E0, 0x001F};
  const DibCase& c = GetParam();
  auto value = [&](int x, int y) -> uint32_t {
    // Palette depths get an index, 16 bits a 5-5-5 word and deeper bitmaps 0xRRGGBB, all for the
    // same colour. One bit has only two palette entries, so there the colours cycle between black
    // and red.
    int i = (x + y) % (c.bits == 1 ? 2 : 4);
    return c.bits <= 8 ? i : c.bits == 16 ? rgb555[i] : rgb[i];
  };
  std::optional<RgbImage> image = DecodeDib(MakeDib(5, 3, c.bits, palette, value, c.topDown));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 5u);
  ASSERT_EQ(image->height, 3u);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x) {
      // Every depth must decode to the same colours, so a full 5-bit channel such as 0x7C00 must
      // come out as 0xFF.
      uint32_t expected = rgb[(x + y) % (c.bits == 1 ? 2 : 4)];
      EXPECT_EQ(PixelAt(*image, x, y),
                (std::array<uint8_t, 3>{uint8_t(expected >> 16), uint8_t(expected >> 8), uint8_t(expected)}))
          << "pixel " << x << "," << y;
    }
  }
}

// The TopDown case stores rows in picture order under a negative height. Each case's name becomes
// its test name.
INSTANTIATE_TEST_SUITE_P(Depths, DibDecoding,
                         ::testing::Values(DibCase{"OneBit", 1, false}, DibCase{"FourBits", 4, false},
                                           DibCase{"EightBits", 8, false}, DibCase{"SixteenBits", 16, false},
                                           DibCase{"TwentyFourBits", 24, false}, DibCase{"ThirtyTwoBits", 32, false},
                                           DibCase{"TopDown", 24, true}),
                         [](const ::testing::TestParamInfo<DibCase>& info) { return info.param.name; });

TEST(DibDecoding, RefusesTruncatedOrUnsupportedBitmaps) {
  std::vector<uint8_t> dib = MakeDib(4, 4, 24, {}, [](int, int) { return 0x123456u; });
  // This leaves one byte too few for the pixel rows: 40 header bytes plus 4 rows of 12 bytes make
  // 88.
  EXPECT_FALSE(DecodeDib(std::span(dib).first(dib.size() - 1)));
  // 39 bytes cannot hold the 40-byte info header.
  EXPECT_FALSE(DecodeDib(std::span(dib).first(39)));
  std::vector<uint8_t> compressed = dib;
  compressed[16] = 1;  // run-length encoded
  EXPECT_FALSE(DecodeDib(compressed));
  std::vector<uint8_t> huge = dib;
  // Byte 6 is the third byte of the width, so the width becomes 0x7F0004.
  huge[6] = 0x7F;  // width of millions of pixels
  EXPECT_FALSE(DecodeDib(huge));
}

TEST(ImageEncoding, KeepsPngOnlyWhenStrictlySmaller) {
  // A flat grey image is expected to come out as PNG. The seeded noise below repeats on every run
  // and must come out as JPEG, because PNG is kept only when it is strictly smaller.
  RgbImage flat{64, 64, std::vector<uint8_t>(64 * 64 * 3, 200)};
  std::vector<uint8_t> chosen = EncodeSmaller(flat);
  EXPECT_EQ(DecodeImage(chosen)->format, "png");
  EXPECT_LT(chosen.size(), EncodeJpeg(flat, kJpegQuality).size());

  RgbImage noise{64, 64, std::vector<uint8_t>(64 * 64 * 3)};
  std::mt19937 random(7);
  for (uint8_t& b : noise.pixels) b = static_cast<uint8_t>(random());
  chosen = EncodeSmaller(noise);
  std::optional<testing::DecodedImage> decoded = DecodeImage(chosen);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->format, "jpeg");
  EXPECT_EQ(decoded->width, 64);
  EXPECT_LE(chosen.size(), EncodePng(noise).size());
}

TEST(MetafileBitmap, FindsTheStretchedBitmap) {
  // Red grows with x and blue with y, up to 39 * 6 = 234, so no two rows are alike and a wrong
  // offset would fail the byte comparison.
  std::vector<uint8_t> dib = MakeDib(40, 40, 24, {}, [](int x, int y) { return uint32_t(x * 6) << 16 | y * 6; });
  std::vector<uint8_t> wmf = MakeBitmapMetafile(dib, 40, 40);
  // The records start at byte 18, just past the standard header.
  std::optional<std::span<const uint8_t>> found = FindStretchedDib(wmf, 18);
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), found->begin()));

  std::vector<uint8_t> counted = dib;
  // Byte 32 is the low byte of the info header's colour-count field.
  counted[32] = 2;  // declares a colour-table count
  EXPECT_FALSE(FindStretchedDib(MakeBitmapMetafile(counted, 40, 40), 18));

  std::vector<uint8_t> lying = wmf;
  // Bytes 18 and 19 are the low word of the first record's size.
  lying[18] = 0xFF;  // first record claims more words than there are
  lying[19] = 0xFF;
  EXPECT_FALSE(FindStretchedDib(lying, 18));
  // Cutting the metafile at 100 bytes leaves the stretch record incomplete.
  EXPECT_FALSE(FindStretchedDib(std::span(wmf).first(100), 18));
}

TEST(RtfPictures, StoresBlipsAsTheyAreWithMarkersInOrder) {
  // Hex digits may be split by blanks and CRLF. Each picture becomes the word HLNK plus an
  // eight-digit index with a blank on both sides, and the index counts from 0 in document order.
  testing::ReaderRun run = RunReader(
      ReadRtf, "{\\rtf1 a{\\pict\\emfblip 0102}b{\\pict\\jpegblip\\picw1\\pich1 ff d8\r\nffd9}c{\\pict\\pngblip 8950}d}",
      true);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.text, "a HLNK00000000 b HLNK00000001 c HLNK00000002 d");
  ASSERT_EQ(run.stored.size(), 3u);
  EXPECT_EQ(run.stored[0].bytes, Bytes("\x01\x02"));
  EXPECT_EQ(run.stored[1].bytes, Bytes("\xff\xd8\xff\xd9"));
  EXPECT_EQ(run.stored[2].bytes, Bytes("\x89\x50"));
  // Blips are stored unchanged, once each, with the final flag set.
  for (const testing::StoredPicture& p : run.stored) EXPECT_TRUE(p.final);
}

TEST(RtfPictures, BinaryDataMayHoldBraces) {
  // \bin4 takes the next four bytes raw after its delimiting blank, so "}}{{" is picture data and
  // the brace after it closes the picture group.
  testing::ReaderRun run = RunReader(ReadRtf, "{\\rtf1 A{\\pict\\jpegblip\\bin4 }}{{}B}", true);
  EXPECT_EQ(run.text, "A HLNK00000000 B");
  ASSERT_EQ(run.stored.size(), 1u);
  EXPECT_EQ(run.stored[0].bytes, Bytes("}}{{"));

  // \bin99 asks for more bytes than remain. Nothing is stored, and no text after it appears.
  run = RunReader(ReadRtf, "{\\rtf1 A{\\pict\\pngblip\\bin99 xx}B}", true);
  EXPECT_EQ(run.text, "A");
  EXPECT_TRUE(run.stored.empty());
}

TEST(RtfPictures, NoMarkersWithoutStorage) {
  const std::string rtf = "{\\rtf1 A{\\pict\\pngblip 8950}B}";
  testing::ReaderRun run = RunReader(ReadRtf, rtf, false);
  // A host that cannot store pictures gets no marker, and the picture's hex never reaches the
  // text.
  EXPECT_EQ(run.text, "AB");
  EXPECT_TRUE(run.stored.empty());

  // A host that can store pictures but refuses them also gets no marker.
  testing::TestHost refusing(rtf, true);
  refusing.acceptPictures = false;
  EXPECT_EQ(RunReader(ReadRtf, refusing, rtf.size()).text, "AB");
}

TEST(RtfPictures, SkipsDeviceBitmapsAndUnknownKinds) {
  // A \dibitmap picture and a picture with no kind are both dropped. A marker at the very end of
  // the text still gets its trailing blank.
  testing::ReaderRun run = RunReader(ReadRtf, "{\\rtf1 A{\\pict\\dibitmap0 0102}{\\pict 0102}B{\\pict\\pngblip 01}}", true);
  EXPECT_EQ(run.text, "AB HLNK00000000 ");
  ASSERT_EQ(run.stored.size(), 1u);
}

TEST(RtfPictures, MetafileBitmapBecomesPngOrJpeg) {
  // A uniform 40 x 40 bitmap in a metafile is expected to become PNG, and its first pixel must
  // keep the colour 0x336699.
  std::vector<uint8_t> dib = MakeDib(40, 40, 24, {}, [](int, int) { return 0x336699u; });
  std::string rtf = "{\\rtf1 x{\\pict\\wmetafile8\\picw40\\pich40 " + Hex(MakeBitmapMetafile(dib, 40, 40)) + "}y}";
  testing::ReaderRun run = RunReader(ReadRtf, rtf, true);
  EXPECT_EQ(run.text, "x HLNK00000000 y");
  ASSERT_EQ(run.stored.size(), 1u);
  EXPECT_TRUE(run.stored[0].final);
  std::optional<testing::DecodedImage> image = DecodeImage(run.stored[0].bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, "png");
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 40);
  EXPECT_EQ(image->rgb[0], 0x33);
  EXPECT_EQ(image->rgb[1], 0x66);
  EXPECT_EQ(image->rgb[2], 0x99);
}

TEST(RtfPictures, SmallOrVectorMetafilesAreSkipped) {
  // Both metafiles must be dropped: the 8 x 8 one as small and the 40 x 40 one for its altered
  // header. With no marker, x and y meet in the text.
  std::vector<uint8_t> small = MakeBitmapMetafile(MakeDib(8, 8, 24, {}, [](int, int) { return 0u; }), 8, 8);
  std::vector<uint8_t> large = MakeBitmapMetafile(MakeDib(40, 40, 24, {}, [](int, int) { return 0u; }), 40, 40);
  large[2] = 8;  // header size other than 9 words
  for (const auto& wmf : {small, large}) {
    testing::ReaderRun run = RunReader(ReadRtf, "{\\rtf1 x{\\pict\\wmetafile8 " + Hex(wmf) + "}y}", true);
    EXPECT_EQ(run.text, "xy");
    EXPECT_TRUE(run.stored.empty());
  }
}

}  // namespace
}  // namespace qelix::rtf
