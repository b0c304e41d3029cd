#include "retrieval/pdf/image_xobject.h"

#include <cmath>
#include <string>
#include <vector>

#include "retrieval/pdf/document.h"
#include "retrieval/pdf/poppler_objects.h"

namespace qelix::pdf {
namespace {

// Larger images are not stored: their pixels alone would take hundreds of
// megabytes, and their decoded data could not exceed the stream limit.
constexpr double kMaxPixels = 16e6;

// 16-bit samples keep their high byte: the colour conversion works on at
// most 8 bits, and the Decode mapping over 0..255 is the same line as over
// 0..65535. Rows of 16-bit samples are whole bytes, so no row padding moves.
std::string HighBytes(const std::string& samples) {
  std::string out(samples.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = samples[2 * i];
  return out;
}

}  // namespace

ImageResult DecodeImageXObject(PdfDocument& document, int object, RgbImage& image) {
  const ObjectTable& objects = document.objects();
  if (objects.TextOf(document.Lookup(object, "Subtype")).find("/Image") == std::string_view::npos) {
    return ImageResult::kNotImage;
  }
  double width = 0, height = 0, bits = 0;
  const Value* color_space = document.Lookup(object, "ColorSpace");
  if (!objects.NumberOf(document.Lookup(object, "Width"), width) ||
      !objects.NumberOf(document.Lookup(object, "Height"), height) ||
      !objects.NumberOf(document.Lookup(object, "BitsPerComponent"), bits) || !color_space) {
    return ImageResult::kNotImage;
  }
  width = std::floor(width);
  height = std::floor(height);
  if (width * height <= 20 || width <= 2 || height <= 2) return ImageResult::kTooSmall;
  if (width * height > kMaxPixels || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
    return ImageResult::kUnreadable;
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  SilencePopplerErrors();
  // JPX decoding already gives 8-bit samples, whatever the stored depth.
  const std::vector<std::string> filters = document.FilterNames(object);
  const bool jpx = !filters.empty() && (filters.back() == "JPXDecode");
  const bool wide = bits == 16 && !jpx;
  const int sample_bits = bits == 16 ? 8 : static_cast<int>(bits);
  PopplerObjectBuilder builder(document, object);
  Object space_object = builder.FromValue(color_space);
  PDFRectangle box(0, 0, 1, 1);
  GfxState state(72, 72, &box, 0, false);
  GfxColorSpace* space = GfxColorSpace::parse(nullptr, &space_object, nullptr, &state);
  if (!space) return ImageResult::kUnreadable;
  Object decode = builder.FromValue(document.Lookup(object, "Decode"));
  GfxImageColorMap color_map(sample_bits, &decode, space);  // owns `space`
  if (!color_map.isOk()) return ImageResult::kUnreadable;

  std::string data = document.DecodeStream(object);
  if (wide) data = HighBytes(data);
  if (data.empty()) return ImageResult::kUnreadable;
  Object holder(static_cast<Stream*>(new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(new Dict(static_cast<XRef*>(nullptr))))));
  ImageStream pixels(holder.getStream(), w, color_map.getNumPixelComps(), sample_bits);
  pixels.reset();

  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h * 3, 0xFF);
  std::vector<unsigned int> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    unsigned char* line = pixels.getLine();
    if (!line) break;
    color_map.getRGBLine(line, row.data(), w);
    uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
  }
  pixels.close();
  return ImageResult::kDecoded;
}

}  // namespace qelix::pdf
