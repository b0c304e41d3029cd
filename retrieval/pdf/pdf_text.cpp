/*
 * Extracts the text of a PDF by walking its page tree from the first object typed /Catalog,
 * decoding each page's content streams and interpreting them into one growing string, with a page
 * marker after each page. The Resources adapter answers the interpreter's font and XObject
 * requests for one content stream: forms recurse into the interpreter, and images are decoded,
 * encoded and handed to the PictureStore. Fonts, decoded forms and encoded pictures are cached for
 * the whole document, and one form budget is shared by all pages.
 */
#include "retrieval/pdf/pdf_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "retrieval/pdf/content_interpreter.h"
#include "retrieval/pdf/document.h"
#include "retrieval/pdf/font.h"
#include "retrieval/pdf/image_xobject.h"
#include "retrieval/pdf/picture_encoder.h"

namespace qelix::pdf {
namespace {

constexpr int kMaxTreeDepth = 256;
constexpr int kMaxFormDepth = 8;
constexpr size_t kMaxCachedPictureBytes = 32u << 20;
// Bytes of form content that may be interpreted in all (forms drawn many
// times are interpreted each time).
constexpr size_t kBaseFormBudget = 64u << 20;
// With the base budget, a 1,000,000-byte file allows 64 MiB plus 50,000,000 bytes of form content.
constexpr size_t kFormBudgetPerFileByte = 50;

class Extractor {
 public:
  Extractor(std::string_view file, PictureStore* pictures, size_t limit)
      : document_(file),
        objects_(document_.objects()),
        pictures_(pictures),
        limit_(limit),
        form_budget_(kBaseFormBudget + kFormBudgetPerFileByte * file.size()) {}

  std::string Run() {
    if (document_.locked()) return {};
    int catalog = -1;
    for (size_t i = 0; i < objects_.size() && catalog < 0; ++i) {
      if (objects_.Is(static_cast<int>(i), "Type", "/Catalog")) catalog = static_cast<int>(i);
    }
    int root = objects_.ObjectOf(document_.Lookup(catalog, "Pages"));
    if (root >= 0) {
      // The root is marked before the walk, so a Kids entry pointing back at it is skipped.
      visited_.insert(root);
      WalkKids(root, objects_.ObjectOf(document_.Lookup(root, "Resources")), 0);
    }
    return std::move(text_);
  }

 private:
  // The fonts and XObjects that a content stream (a page's or a form's)
  // names through its resource dictionary.
  class Resources : public ContentResources {
   public:
    Resources(Extractor& extractor, int resources, int depth) : extractor_(extractor), depth_(depth) {
      const ObjectTable& objects = extractor.objects_;
      fonts_ = objects.ObjectOf(objects.Lookup(resources, "Font"));
      xobjects_ = objects.ObjectOf(objects.Lookup(resources, "XObject"));
      resources_ = resources;
    }

    const FontRecord* Font(std::string_view name) override {
      // Names are cut to 31 characters because the table keeps keys only that long, so a longer
      // name still matches its stored key.
      int font = extractor_.objects_.ObjectOf(extractor_.objects_.Lookup(fonts_, name.substr(0, kMaxKey)));
      return font >= 0 ? extractor_.FontFor(font) : nullptr;
    }

    void DrawXObject(std::string_view name, std::string& out) override {
      int xobject = extractor_.objects_.ObjectOf(extractor_.objects_.Lookup(xobjects_, name.substr(0, kMaxKey)));
      if (xobject < 0) return;
      if (extractor_.objects_.Is(xobject, "Subtype", "/Form")) {
        extractor_.DrawForm(xobject, resources_, depth_, out);
      } else if (extractor_.pictures_) {
        extractor_.DrawImage(xobject, out);
      }
    }

   private:
    static constexpr size_t kMaxKey = 31;  // dictionary keys are kept that long
    Extractor& extractor_;
    int depth_;
    int resources_ = -1;
    int fonts_ = -1;
    int xobjects_ = -1;
  };

  void WalkKids(int node, int resources, int depth) {
    if (depth > kMaxTreeDepth) return;
    for (int kid : objects_.References(objects_.TextOf(document_.Lookup(node, "Kids")))) {
      if (text_.size() >= limit_) return;
      if (!visited_.insert(kid).second) continue;  // a tree that loops or shares nodes
      std::string_view type = objects_.TextOf(document_.Lookup(kid, "Type"));
      int own_resources = objects_.ObjectOf(document_.Lookup(kid, "Resources"));
      // Resources are inherited: a node without its own passes on its parent's.
      int kid_resources = own_resources >= 0 ? own_resources : resources;
      if (type == "/Pages") {
        WalkKids(kid, kid_resources, depth + 1);
        text_.push_back(' ');
      } else if (type == "/Page" || (!type.empty() && document_.Lookup(kid, "Contents"))) {
        ReadPage(kid, kid_resources);
      }
    }
  }

  void ReadPage(int page, int resources) {
    const Value* contents = document_.Lookup(page, "Contents");
    std::string content;
    int single = objects_.ObjectOf(contents);
    // When Contents names one stream, it is decoded directly; otherwise it is taken as an array of
    // references, and TextOf gives the body of an indirect array.
    if (single >= 0 && !document_.RawStreamData(single).empty()) {
      content = document_.DecodeStream(single);
    } else {
      for (int part : objects_.References(objects_.TextOf(contents))) {
        content += document_.DecodeStream(part);
        // Parts are separated by a newline so that a token at the end of one stream and one at the
        // start of the next are not merged.
        content.push_back('\n');
      }
    }
    Resources page_resources(*this, resources, 0);
    InterpretContent(content, page_resources, limit_, text_);
    char marker[32];
    // page_number_ 10 gives "   PG'R000A   "; the 32-byte buffer holds even eight hex digits.
    std::snprintf(marker, sizeof marker, "   PG'R%04X   ", page_number_++);
    text_ += marker;
  }

  // Form XObjects hold content of their own (often a page's whole text):
  // it is interpreted with the form's resources, or its user's when it has
  // none. Nesting, cycles and the total work are bounded.
  void DrawForm(int form, int outer_resources, int depth, std::string& out) {
    // active_forms_ holds the forms being drawn right now, so a form that draws itself, directly
    // or through others, is cut off.
    if (depth >= kMaxFormDepth || std::find(active_forms_.begin(), active_forms_.end(), form) != active_forms_.end()) {
      return;
    }
    auto cached = forms_.find(form);
    // Each form is decoded once; unordered_map keeps references to its elements valid, so content
    // survives nested draws that add forms.
    if (cached == forms_.end()) cached = forms_.emplace(form, document_.DecodeStream(form)).first;
    const std::string& content = cached->second;
    // A form larger than the budget left is skipped without spending anything, so smaller forms
    // may still run.
    if (content.size() > form_budget_) return;
    form_budget_ -= content.size();
    int own = objects_.ObjectOf(document_.Lookup(form, "Resources"));
    Resources resources(*this, own >= 0 ? own : outer_resources, depth + 1);
    active_forms_.push_back(form);
    InterpretContent(content, resources, limit_, out);
    active_forms_.pop_back();
  }

  const FontRecord* FontFor(int object) {
    auto it = fonts_.find(object);
    // The unique_ptr keeps each FontRecord at one address, so pointers handed to the interpreter
    // stay valid as the map grows.
    if (it == fonts_.end()) it = fonts_.emplace(object, BuildFont(document_, object)).first;
    return it->second.get();
  }

  // Stores the image XObject and writes its marker. An image drawn again
  // is stored again, from the cache of encoded images (empty: not stored).
  void DrawImage(int xobject, std::string& out) {
    const std::vector<uint8_t>* encoded = nullptr;
    auto cached = pictures_cache_.find(xobject);
    std::vector<uint8_t> fresh;
    if (cached != pictures_cache_.end()) {
      encoded = &cached->second;
    } else {
      RgbImage image;
      // A failed decode leaves fresh empty; it is cached like any other result, so the image is
      // not decoded again.
      if (DecodeImageXObject(document_, xobject, image) == ImageResult::kDecoded) fresh = EncodeSmaller(image);
      if (cached_bytes_ + fresh.size() <= kMaxCachedPictureBytes) {
        cached_bytes_ += fresh.size();
        encoded = &pictures_cache_.emplace(xobject, std::move(fresh)).first->second;
      } else {
        encoded = &fresh;
      }
    }
    // The ordinal advances only for pictures actually stored, so the markers are numbered without
    // gaps.
    if (encoded->empty() || !pictures_->Store(*encoded)) return;
    char marker[32];
    std::snprintf(marker, sizeof marker, " HLNK%08x ", picture_ordinal_++);
    out += marker;
  }

  PdfDocument document_;
  const ObjectTable& objects_;
  PictureStore* pictures_;
  const size_t limit_;
  std::string text_;
  std::unordered_set<int> visited_;
  std::unordered_map<int, std::unique_ptr<FontRecord>> fonts_;
  std::unordered_map<int, std::vector<uint8_t>> pictures_cache_;
  std::unordered_map<int, std::string> forms_;
  std::vector<int> active_forms_;
  size_t form_budget_;
  size_t cached_bytes_ = 0;
  unsigned page_number_ = 0;
  unsigned picture_ordinal_ = 0;
};

}  // namespace

std::string ExtractPdfText(std::string_view file, PictureStore* pictures, size_t limit) {
  return Extractor(file, pictures, limit).Run();
}

}  // namespace qelix::pdf
