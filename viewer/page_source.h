// PageSource: a paged document (PDF, DjVu) as the paged view reads it.
// Page numbers count from 0. Sizes are in points (1/72 inch), the size a
// page has at 100 %.
#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace qelix::viewer {

class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual int PageCount() const = 0;
  virtual QSizeF PageSize(int page) const = 0;
  // The page drawn into an image of `size` pixels; a null image when it
  // cannot be drawn.
  virtual QImage Render(int page, QSize size) = 0;
  // The page's text, for Copy; empty when it has none.
  virtual QString PageText(int page) = 0;
};

}  // namespace qelix::viewer
