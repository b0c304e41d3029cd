// PdfSource: a PDF file's pages through QtPdf.
#pragma once

#include <QPdfDocument>
#include <QString>
#include <memory>

#include "viewer/page_source.h"

namespace qelix::viewer {

class PdfSource final : public PageSource {
 public:
  // nullptr when the file cannot be read as a PDF.
  static std::unique_ptr<PdfSource> Open(const QString& path);

  int PageCount() const override { return document_.pageCount(); }
  QSizeF PageSize(int page) const override { return document_.pagePointSize(page); }
  QImage Render(int page, QSize size) override;
  QString PageText(int page) override;

 private:
  QPdfDocument document_;
};

}  // namespace qelix::viewer
