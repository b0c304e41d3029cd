// CPagedView: the view of paged documents (PDF, DjVu). Pages are stacked
// top to bottom and drawn as they come into sight; a page's exact size is
// asked for only then, and when it differs from the source's estimate the
// pages are laid out again with the page under the top edge kept in place.
// The view starts fitted to its width; zooming (the tool bar, or Ctrl and
// the wheel) leaves that mode. It emits painted() after each paint that
// drew a page.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <memory>
#include <vector>

#include "viewer/document_view.h"
#include "viewer/page_source.h"

namespace qelix::viewer {

class CPagedView final : public QAbstractScrollArea, public DocumentView {
  Q_OBJECT

 public:
  explicit CPagedView(QWidget* parent = nullptr);
  ~CPagedView() override;

  // Shows `source` with page `page` (from 0) at the top.
  void SetSource(std::unique_ptr<PageSource> source, int page);
  int pageCount() const { return source_ ? source_->PageCount() : 0; }
  // The page under the top edge of the view.
  int currentPage() const;
  void GoToPage(int page);
  void ZoomBy(double factor);
  void FitWidth();
  // Pixels per point.
  double scale() const { return scale_; }

  QWidget* Widget() override { return this; }
  void Copy() override;
  void Print(QPrinter* printer) override;
  void Clear() override;

 signals:
  void painted();
  void currentPageChanged(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Layout();
  QRect PageRect(int page) const;  // in document coordinates
  const QImage* PageImage(int page, QSize size);
  void NotePage();
  // Reads the exact sizes of the pages in sight (see PageSource).
  void ReadShownSizes();

  std::unique_ptr<PageSource> source_;
  double scale_ = 1.0;
  bool fit_width_ = true;
  std::vector<int> tops_;  // each page's top; then the document's height
  int width_ = 0;          // the widest page's width
  QCache<int, QImage> images_;
  int last_page_ = -1;
};

}  // namespace qelix::viewer
