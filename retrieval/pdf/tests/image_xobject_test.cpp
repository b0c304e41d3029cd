/*
 * Tests the conversion of image XObjects to RGB pixels and the choice between PNG and JPEG output.
 * Most cases build a one-object PDF in memory with Image and Decode. Others read sample files from
 * the test data directory, found under QELIX_SOURCE_DIR or the working directory, to cover
 * predictors and each standard encryption revision. DecodeImageXObject's ImageResult separates
 * decoded images from those that are too small, not images or unreadable.
 */
#include "retrieval/pdf/image_xobject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "retrieval/pdf/document.h"
#include "retrieval/pdf/picture_encoder.h"

namespace qelix::pdf {
namespace {

// Decodes image object 1 of a document made of `objects`.
ImageResult Decode(const std::string& objects, RgbImage& image) {
  // PdfDocument reads the string as a whole file, in which object 1 is the image.
  const std::string file = "%PDF-1.4\n" + objects;
  PdfDocument document(file);
  return DecodeImageXObject(document, document.objects().Find(1, 0), image);
}

std::string Image(const std::string& dictionary, const std::string& data) {
  // Length is set from the data, so the stream holds exactly those bytes.
  return "1 0 obj << /Subtype /Image " + dictionary + " /Length " + std::to_string(data.size()) +
         " >> stream\n" + data + "\nendstream endobj\n";
}

TEST(ImageXObject, ConvertsColourSpacesToRgb) {
  struct Case {
    std::string objects;
    uint8_t r, g, b;  // the first pixel
  };
  // Data sizes follow width × height × components: 5 × 5 gray takes 25 bytes and 3 × 7 CMYK takes
  // 84. At 1 bit each row of 5 pixels takes one byte, and the high bit of 0x7F is 0, so the first
  // pixel is black. Index 1 of the lookup string picks its second colour, green. In the RGB case,
  // Decode [1 0 …] inverts red, so the high byte 0x10 becomes 0xFF − 0x10 = 0xEF.
  const Case cases[] = {
      {Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string(25, '\x40')), 0x40, 0x40,
       0x40},
      {Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [1 0]", std::string(25, '\0')),
       0xFF, 0xFF, 0xFF},
      {Image("/Width 5 /Height 5 /BitsPerComponent 1 /ColorSpace /DeviceGray", std::string(5, '\x7F')), 0, 0, 0},
      {Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
             std::string(25, '\x01')),
       0, 0xFF, 0},
      {Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace 2 0 R", std::string(25, '\0')) +
           "2 0 obj [/Indexed /DeviceRGB 0 3 0 R] endobj\n3 0 obj << /Length 3 >> stream\n\x10\x20\x30\nendstream endobj\n",
       0x10, 0x20, 0x30},
      {Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace [/ICCBased 2 0 R]", std::string(75, '\x80')) +
           "2 0 obj << /N 3 /Length 4 >> stream\nnone\nendstream endobj\n",
       0x80, 0x80, 0x80},
      {Image("/Width 3 /Height 7 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", std::string(84, '\0')), 0xFF, 0xFF,
       0xFF},
      // 16-bit samples: the high byte counts, through the Decode array too.
      {Image("/Width 5 /Height 5 /BitsPerComponent 16 /ColorSpace /DeviceGray", [] {
         std::string s;
         for (int i = 0; i < 25; ++i) s += "\xAB\xCD";
         return s;
       }()), 0xAB, 0xAB, 0xAB},
      {Image("/Width 5 /Height 5 /BitsPerComponent 16 /ColorSpace /DeviceRGB /Decode [1 0 0 1 0 1]",
             std::string("\x10\xFF\x20\x00\xF0\x01", 6) + std::string(144, '\0')),
       0xEF, 0x20, 0xF0},
  };
  for (const Case& c : cases) {
    RgbImage image;
    ASSERT_EQ(Decode(c.objects, image), ImageResult::kDecoded) << c.objects;
    // The buffer must hold exactly three bytes per pixel.
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width * image.height * 3));
    EXPECT_EQ(image.pixels[0], c.r) << c.objects;
    EXPECT_EQ(image.pixels[1], c.g) << c.objects;
    EXPECT_EQ(image.pixels[2], c.b) << c.objects;
  }
}

TEST(ImageXObject, SkipsSmallAndIncompleteImages) {
  RgbImage image;
  const std::string gray = "/BitsPerComponent 8 /ColorSpace /DeviceGray";
  // 2 × 100 and 4 × 5 images are reported as too small, while 3 × 7 is decoded.
  EXPECT_EQ(Decode(Image("/Width 2 /Height 100 " + gray, std::string(200, 'x')), image), ImageResult::kTooSmall);
  EXPECT_EQ(Decode(Image("/Width 4 /Height 5 " + gray, std::string(20, 'x')), image), ImageResult::kTooSmall);
  EXPECT_EQ(Decode(Image("/Width 3 /Height 7 " + gray, std::string(21, 'x')), image), ImageResult::kDecoded);
  // Without a ColorSpace the object is reported as not an image.
  EXPECT_EQ(Decode(Image("/Width 4 /Height 4 /BitsPerComponent 8", std::string(16, 'x')), image),
            ImageResult::kNotImage);
  EXPECT_EQ(Decode(Image("/Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace /NoSuchSpace", std::string(25, 'x')),
                   image),
            ImageResult::kUnreadable);
  // A 100000 × 100000 image with a single data byte is reported as unreadable.
  EXPECT_EQ(Decode(Image("/Width 100000 /Height 100000 " + gray, "x"), image), ImageResult::kUnreadable);
  // Data shorter than the image: the missing rows stay white.
  ASSERT_EQ(Decode(Image("/Width 5 /Height 5 " + gray, std::string(5, '\0')), image), ImageResult::kDecoded);
  // The first pixel comes from the data as gray 0, and the last pixel from the white fill.
  EXPECT_EQ(image.pixels[0], 0);
  EXPECT_EQ(image.pixels.back(), 0xFF);
}

std::string Fixture(const std::string& name) {
  // When QELIX_SOURCE_DIR is unset the working directory is used; a missing file reads as an empty
  // string.
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/retrieval/pdf/tests/data/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The RGB bytes of pixel (x, y).
std::string Pixel(const RgbImage& image, int x, int y) {
  // Pixels are stored row by row at three bytes each: (2, 1) in a 6-wide image starts at (6 + 2) ×
  // 3 = 24.
  size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
  return std::string(reinterpret_cast<const char*>(image.pixels.data()) + at, 3);
}

TEST(ImageXObject, PredictorsUndoneBeforeColourConversion) {
  const std::string file = Fixture("predictors.pdf");
  PdfDocument document(file);
  // Object 7: 16-bit RGB under the PNG Up predictor; object 8: 8-bit RGB
  // under the TIFF predictor.
  RgbImage wide, tiff;
  ASSERT_EQ(DecodeImageXObject(document, document.objects().Find(7, 0), wide), ImageResult::kDecoded);
  ASSERT_EQ(DecodeImageXObject(document, document.objects().Find(8, 0), tiff), ImageResult::kDecoded);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Red grows by 40 per column in both images. The wide image has fixed green and blue, while
      // the TIFF image's green grows by 40 per row.
      EXPECT_EQ(Pixel(wide, x, y), std::string({static_cast<char>(x * 40), '\x34', '\xFF'})) << x << "," << y;
      EXPECT_EQ(Pixel(tiff, x, y), std::string({static_cast<char>(x * 40), static_cast<char>(y * 40), '\x80'}))
          << x << "," << y;
    }
  }
}

TEST(ImageXObject, EncryptedImagesAndTheirLookupStringsAreDecrypted) {
  // A 16 x 16 checkerboard of an Indexed colour space whose lookup string
  // (red, green) is encrypted along with the image data.
  for (const char* name : {"encrypted_r2_rc4_40.pdf", "encrypted_r3_rc4_128.pdf", "encrypted_r4_aes_128.pdf",
                           "encrypted_r5_aes_256.pdf", "encrypted_r6_aes_256.pdf"}) {
    const std::string file = Fixture(name);
    PdfDocument document(file);
    int image_object = -1;
    // The last object whose Subtype is /Image is chosen; -1 remains when there is none.
    for (size_t i = 0; i < document.objects().size(); ++i) {
      if (document.objects().Is(static_cast<int>(i), "Subtype", "/Image")) image_object = static_cast<int>(i);
    }
    RgbImage image;
    ASSERT_EQ(DecodeImageXObject(document, image_object, image), ImageResult::kDecoded) << name;
    // In the checkerboard, (0, 0) and (15, 15) are red and the neighbour (1, 0) is green.
    EXPECT_EQ(Pixel(image, 0, 0), std::string("\xFF\0\0", 3)) << name;
    EXPECT_EQ(Pixel(image, 1, 0), std::string("\0\xFF\0", 3)) << name;
    EXPECT_EQ(Pixel(image, 15, 15), std::string("\xFF\0\0", 3)) << name;
  }
}

TEST(PictureEncoder, KeepsTheStrictlySmallerEncoding) {
  RgbImage flat{64, 64, std::vector<uint8_t>(64 * 64 * 3, 200)};
  // A flat image encodes smaller as PNG, so EncodeSmaller returns data that starts with the PNG
  // signature.
  std::vector<uint8_t> chosen = EncodeSmaller(flat);
  EXPECT_EQ(std::memcmp(chosen.data(), "\x89PNG", 4), 0);
  EXPECT_LT(EncodePng(flat).size(), EncodeJpeg(flat, 85).size());

  RgbImage noise{64, 64, std::vector<uint8_t>(64 * 64 * 3)};
  std::mt19937 random(7);
  // The fixed seed makes the noise the same on every run, and random pixels make JPEG the smaller
  // result, whose data starts FF D8.
  for (uint8_t& b : noise.pixels) b = static_cast<uint8_t>(random());
  chosen = EncodeSmaller(noise);
  EXPECT_EQ(chosen[0], 0xFF);
  EXPECT_EQ(chosen[1], 0xD8);
  EXPECT_TRUE(EncodePng(RgbImage{2, 2, {1, 2, 3}}).empty());  // pixels do not match the size
}

}  // namespace
}  // namespace qelix::pdf
