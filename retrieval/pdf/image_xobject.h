// Image XObjects turned into RGB pixels: the stream decoded through its
// filters (DCT and JPX images too), then every pixel converted through the
// image's colour space and Decode array by poppler's colour conversion.
#pragma once

#include "retrieval/pdf/picture_encoder.h"

namespace qelix::pdf {

class PdfDocument;

enum class ImageResult {
  kNotImage,     // not an image, or lacking Width, Height, BitsPerComponent, ColorSpace
  kTooSmall,     // 20 pixels or fewer, or a side of 2 pixels or fewer
  kUnreadable,   // colour space not buildable, data missing, too large
  kDecoded,
};

// Decodes the image XObject `object` into `image`.
ImageResult DecodeImageXObject(PdfDocument& document, int object, RgbImage& image);

}  // namespace qelix::pdf
