#include "viewer/pdf_source.h"

#include <QPdfSelection>

namespace qelix::viewer {

std::unique_ptr<PdfSource> PdfSource::Open(const QString& path) {
  auto source = std::make_unique<PdfSource>();
  if (source->document_.load(path) != QPdfDocument::Error::None || source->PageCount() <= 0)
    return nullptr;
  return source;
}

QImage PdfSource::Render(int page, QSize size) { return document_.render(page, size); }

QString PdfSource::PageText(int page) { return document_.getAllText(page).text(); }

}  // namespace qelix::viewer
