// The HTML-to-text conversion shared by the HTML and MIME readers.
//
// One forward walk over the markup: tags become line breaks or blanks
// (paragraphs, rows, list items and headings break lines, cells and tables
// separate with blanks), runs of blanks and breaks are squeezed (never more
// than one blank or two breaks in a row, none at the start), scripts, style
// sheets and comments vanish, entities of the entity table become their characters,
// and preformatted text keeps its line breaks. The title element becomes
// the member "Name"; every image whose src an ImageSink stores leaves the
// marker " HLNK%08x " with the picture's ordinal (0, 1, ...).
//
// Malformed markup never fails: a "<" without any ">" after it, an
// over-long tag outside a script or an unterminated comment or title ends
// the conversion with the text gathered so far. Bytes keep their code page.
#pragma once

#include <string>
#include <string_view>

#include "common/draxil/request.h"

namespace qelix::html {

// Receives the images a page names.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // `src` is the image's src value, cleaned (see SrcAttribute). True when a
  // picture record was stored for it; the converter then writes its marker.
  virtual bool StoreImage(std::string_view src) = 0;
};

struct ConversionOptions {
  bool plainText = false;         // not markup: "<" and "&" are text, line breaks stay
  ImageSink* images = nullptr;    // null: images leave nothing
};

// Appends the text of `html` to `out`. The title goes into `request`'s
// members when there is room and no member "Name" (or its Russian name)
// is set yet.
void HtmlToText(std::string_view html, const ConversionOptions& options,
                draxil::RetrievalRequest& request, std::string& out);

}  // namespace qelix::html
