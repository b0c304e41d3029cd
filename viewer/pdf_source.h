// PdfSource: a PDF document's pages through QtPdf, read from a file or
// from the bytes fetched (no copy on disk).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/page_source.h"

namespace qelix::viewer {

class PdfSource final : public PageSource {
 public:
  // nullptr when the file or the bytes cannot be read as a PDF.
  static std::unique_ptr<PdfSource> Open(const QString& path);
  static std::unique_ptr<PdfSource> FromBytes(std::vector<uint8_t> bytes);

  QImage Render(int page, QSize size) override;
  QString PageText(int page) override;

 private:
  QSizeF LoadPageSize(int page) override { return document_.pagePointSize(page); }
  bool Loaded();

  // The document reads the bytes where they lie: declared last, it goes first.
  std::vector<uint8_t> bytes_;
  QByteArray view_;
  QBuffer buffer_;
  QPdfDocument document_;
};

}  // namespace qelix::viewer
