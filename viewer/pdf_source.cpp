/*
 * Loads a PDF into QPdfDocument from a path or from owned bytes and hands its pages to PageSource.
 * Both factories return a source only when the document is Ready and StartSizes could read page
 * 0's size. Rendering and text go straight to the document.
 */
#include "viewer/pdf_source.h"

#include <QPdfSelection>
#include <limits>

namespace qelix::viewer {

bool PdfSource::Loaded() {
  return document_.status() == QPdfDocument::Status::Ready && StartSizes(document_.pageCount());
}

std::unique_ptr<PdfSource> PdfSource::Open(const QString& path) {
  auto source = std::make_unique<PdfSource>();
  if (source->document_.load(path) != QPdfDocument::Error::None || !source->Loaded()) return nullptr;
  return source;
}

std::unique_ptr<PdfSource> PdfSource::FromBytes(std::vector<uint8_t> bytes) {
  // QByteArray sizes are qsizetype, so larger vectors cannot be wrapped.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<qsizetype>::max())) return nullptr;
  auto source = std::make_unique<PdfSource>();
  source->bytes_ = std::move(bytes);
  // fromRawData does not copy. view_ points into bytes_, so bytes_ must stay untouched for the
  // source's lifetime.
  source->view_ = QByteArray::fromRawData(reinterpret_cast<const char*>(source->bytes_.data()),
                                          static_cast<qsizetype>(source->bytes_.size()));
  source->buffer_.setBuffer(&source->view_);
  if (!source->buffer_.open(QIODevice::ReadOnly)) return nullptr;
  // A device whose bytes are all there loads before load() returns.
  source->document_.load(&source->buffer_);
  // The value load() returns is not checked here; Loaded() reads the outcome from status()
  // instead.
  if (!source->Loaded()) return nullptr;
  return source;
}

QImage PdfSource::Render(int page, QSize size) { return document_.render(page, size); }

QString PdfSource::PageText(int page) { return document_.getAllText(page).text(); }

}  // namespace qelix::viewer
