// PageSource: a paged document (PDF, DjVu) as the paged view reads it.
// Page numbers count from 0. Sizes are in points (1/72 inch), the size a
// page has at 100 %.
//
// Reading every page's size costs about as much as drawing a page in
// large documents, so a source reads the first page's size when it opens
// and any other only when asked (ReadPageSize). Until then a page is taken
// to be the size of the nearest page before it whose size was read, which
// is right for the usual document of equal pages.
#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <vector>

namespace qelix::viewer {

class PageSource {
 public:
  virtual ~PageSource() = default;
  int PageCount() const { return static_cast<int>(sizes_.size()); }
  // The page's size: exact once read, else the estimate above.
  QSizeF PageSize(int page) const;
  // Makes PageSize(page) exact; true when that changed it.
  bool ReadPageSize(int page);
  // The page drawn into an image of `size` pixels; a null image when it
  // cannot be drawn.
  virtual QImage Render(int page, QSize size) = 0;
  // The page's text, for Copy; empty when it has none.
  virtual QString PageText(int page) = 0;

 protected:
  // For Open: `pages` pages, the first one's size read; false when there
  // are none or that size cannot be read.
  bool StartSizes(int pages);

 private:
  // The page's size from the document; an empty size when it cannot be
  // read.
  virtual QSizeF LoadPageSize(int page) = 0;

  struct Size {
    QSizeF points;
    bool read = false;  // else an estimate
  };
  std::vector<Size> sizes_;
};

}  // namespace qelix::viewer
