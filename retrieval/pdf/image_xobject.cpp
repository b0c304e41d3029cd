#include "retrieval/pdf/image_xobject.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "retrieval/pdf/document.h"
#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/poppler_includes.h"

namespace qelix::pdf {
namespace {

// Larger images are not stored: their pixels alone would take hundreds of
// megabytes, and their decoded data could not exceed the stream limit.
constexpr double kMaxPixels = 16e6;
constexpr int kMaxDepth = 8;

// Builds poppler objects from this reader's values, for the colour space
// and the Decode array. Streams are handed over decoded.
class PopplerObjectBuilder {
 public:
  explicit PopplerObjectBuilder(PdfDocument& document) : document_(document) {}

  Object FromValue(const Value* value, int depth) {
    if (!value || depth > kMaxDepth) return Object(objNull);
    Value v = document_.objects().Resolved(*value);
    switch (v.kind) {
      case ValueKind::kNumber: return Number(v.number);
      case ValueKind::kObject: return FromObject(v.object, depth + 1);
      case ValueKind::kText: return FromText(v.text, depth + 1);
    }
    return Object(objNull);
  }

  Object FromObject(int index, int depth) {
    if (index < 0 || depth > kMaxDepth) return Object(objNull);
    const PdfObject& object = document_.objects().at(index);
    if (!object.has_dictionary) return FromText(object.body, depth + 1);
    Dict* dict = new Dict(static_cast<XRef*>(nullptr));
    for (const DictEntry& entry : object.entries) {
      dict->add(std::string(entry.key).c_str(), FromValue(&entry.value, depth + 1));
    }
    if (document_.RawStreamData(index).empty()) return Object(dict);
    std::string_view data = document_.Keep(document_.DecodeStream(index));
    return Object(static_cast<Stream*>(new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(dict))));
  }

  Object FromText(std::string_view text, int depth) {
    Lexer lexer(text);
    std::vector<Token> tokens;
    for (Token t = lexer.Next(); t.kind != TokenKind::kEnd && tokens.size() < (1u << 16); t = lexer.Next()) {
      tokens.push_back(t);
    }
    size_t pos = 0;
    return Parse(tokens, pos, depth);
  }

 private:
  static Object Number(double n) {
    if (n == std::floor(n) && std::fabs(n) < 2e9) return Object(static_cast<int>(n));
    return Object(n);
  }

  Object Parse(const std::vector<Token>& tokens, size_t& pos, int depth) {
    if (pos >= tokens.size() || depth > kMaxDepth) return Object(objNull);
    const Token& t = tokens[pos++];
    switch (t.kind) {
      case TokenKind::kNumber:
        if (pos + 1 < tokens.size() && tokens[pos].kind == TokenKind::kNumber &&
            tokens[pos + 1].kind == TokenKind::kKeyword && tokens[pos + 1].text == "R") {
          int target = document_.objects().Find(static_cast<int32_t>(t.number), static_cast<int32_t>(tokens[pos].number));
          pos += 2;
          return FromObject(target, depth + 1);
        }
        return Number(t.number);
      case TokenKind::kName: return Object(objName, std::string(t.text).c_str());
      case TokenKind::kLiteralString: return Object(new GooString(DecodeLiteralString(t.text)));
      case TokenKind::kHexString: return Object(new GooString(DecodeHexString(t.text)));
      case TokenKind::kArrayOpen: {
        Array* array = new Array(static_cast<XRef*>(nullptr));
        while (pos < tokens.size() && tokens[pos].kind != TokenKind::kArrayClose) {
          array->add(Parse(tokens, pos, depth + 1));
        }
        ++pos;
        return Object(array);
      }
      case TokenKind::kDictOpen: {
        Dict* dict = new Dict(static_cast<XRef*>(nullptr));
        while (pos < tokens.size() && tokens[pos].kind == TokenKind::kName) {
          std::string key(tokens[pos++].text);
          dict->add(key.c_str(), Parse(tokens, pos, depth + 1));
        }
        while (pos < tokens.size() && tokens[pos].kind != TokenKind::kDictClose) ++pos;
        ++pos;
        return Object(dict);
      }
      case TokenKind::kKeyword:
        if (t.text == "true") return Object(true);
        if (t.text == "false") return Object(false);
        return Object(objNull);
      default: return Object(objNull);
    }
  }

  PdfDocument& document_;
};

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
  if (width * height > kMaxPixels || !(bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
    return ImageResult::kUnreadable;
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  SilencePopplerErrors();
  PopplerObjectBuilder builder(document);
  Object space_object = builder.FromValue(color_space, 0);
  PDFRectangle box(0, 0, 1, 1);
  GfxState state(72, 72, &box, 0, false);
  GfxColorSpace* space = GfxColorSpace::parse(nullptr, &space_object, nullptr, &state);
  if (!space) return ImageResult::kUnreadable;
  Object decode = builder.FromValue(document.Lookup(object, "Decode"), 0);
  GfxImageColorMap color_map(static_cast<int>(bits), &decode, space);  // owns `space`
  if (!color_map.isOk()) return ImageResult::kUnreadable;

  std::string data = document.DecodeStream(object);
  if (data.empty()) return ImageResult::kUnreadable;
  Object holder(static_cast<Stream*>(new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(new Dict(static_cast<XRef*>(nullptr))))));
  ImageStream pixels(holder.getStream(), w, color_map.getNumPixelComps(), static_cast<int>(bits));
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
