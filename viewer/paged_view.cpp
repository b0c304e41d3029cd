/*
 * Lays a PageSource's pages out in one scrolling column and paints the pages in sight from a cache
 * of rendered images. Layout turns each page size times scale_ into tops_ and into the scroll
 * ranges. Every change of source, zoom, viewport width or read page size goes through Layout, and
 * then GoToPage or a saved offset puts the view back in place. A paint first reads the exact sizes
 * of the pages shown, which may lay the pages out again, then draws each visible page through
 * PageImage.
 */
#include "viewer/paged_view.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qelix::viewer {

namespace {

constexpr int kMargin = 8;  // around and between pages
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 8.0;
constexpr double kMaxFitScale = 2.0;
// QCache costs are whatever the caller passes; PageImage passes kilobytes, so this caps the cache
// at 256 MB of images.
constexpr int kCacheKilobytes = 256 * 1024;

}  // namespace

CPagedView::CPagedView(QWidget* parent) : QAbstractScrollArea(parent), images_(kCacheKilobytes) {
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  viewport()->setPalette(palette);
  verticalScrollBar()->setSingleStep(40);
  horizontalScrollBar()->setSingleStep(40);
}

CPagedView::~CPagedView() = default;

void CPagedView::SetSource(std::unique_ptr<PageSource> source, int page) {
  source_ = std::move(source);
  // The cached images are keyed by page number of the old source, so they must go.
  images_.clear();
  fit_width_ = true;
  // With -1, the NotePage in GoToPage always emits currentPageChanged for the new source, even
  // when its page index matches the old one.
  last_page_ = -1;
  Layout();
  GoToPage(page);
  viewport()->update();
}

void CPagedView::Clear() {
  source_.reset();
  images_.clear();
  tops_.clear();
  width_ = 0;
  Layout();
  viewport()->update();
}

void CPagedView::Layout() {
  tops_.clear();
  width_ = 0;
  if (!source_) {
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
    return;
  }
  const int pages = source_->PageCount();
  if (fit_width_) {
    double widest = 1;
    for (int i = 0; i < pages; ++i) widest = std::max(widest, source_->PageSize(i).width());
    // Fits the widest page, estimates included. Example: a viewport 816 pixels wide and pages 612
    // pt wide give (816 - 16) / 612 ≈ 1.31 pixels per point. The upper bound of 2 keeps fitting
    // from enlarging narrow pages further.
    scale_ = std::clamp((viewport()->width() - 2.0 * kMargin) / widest, kMinScale, kMaxFitScale);
  }
  int y = kMargin;
  for (int i = 0; i < pages; ++i) {
    tops_.push_back(y);
    const QSizeF size = source_->PageSize(i) * scale_;
    // Heights are rounded page by page, so tops_ stay whole pixels. Example: two 792 pt pages at
    // scale 1 give tops 8 and 808, and the end entry is 1608.
    y += static_cast<int>(std::lround(size.height())) + kMargin;
    width_ = std::max(width_, static_cast<int>(std::lround(size.width())));
  }
  // The end entry makes tops_ one longer than the page count; fewer than 2 entries means nothing
  // is laid out, which is what the other methods check for.
  tops_.push_back(y);
  verticalScrollBar()->setPageStep(viewport()->height());
  // Lets the scroll bar move until the document's last pixel reaches the viewport's bottom.
  verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, width_ + 2 * kMargin - viewport()->width()));
}

QRect CPagedView::PageRect(int page) const {
  const QSizeF size = source_->PageSize(page) * scale_;
  const int w = static_cast<int>(std::lround(size.width()));
  const int h = static_cast<int>(std::lround(size.height()));
  // Centres each page within the widest page's width.
  const int x = kMargin + (width_ - w) / 2;
  return QRect(x, tops_[static_cast<size_t>(page)], w, h);
}

int CPagedView::currentPage() const {
  if (!source_ || tops_.size() < 2) return 0;
  // The page under the view's top edge (where GoToPage puts a page).
  const int y = verticalScrollBar()->value() + kMargin;
  const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  return std::max(0, static_cast<int>(it - tops_.begin()) - 1);
}

void CPagedView::GoToPage(int page) {
  if (!source_ || tops_.size() < 2) return;
  // Out-of-range requests go to the nearest end; 99 on a five-page document gives page 4.
  page = std::clamp(page, 0, source_->PageCount() - 1);
  verticalScrollBar()->setValue(tops_[static_cast<size_t>(page)] - kMargin);
  // A change of scroll value already reaches NotePage through scrollContentsBy. This call covers
  // the case where the value stays the same.
  NotePage();
}

void CPagedView::ZoomBy(double factor) {
  if (!source_) return;
  // The page is taken before the scale changes, since Layout moves every page top.
  const int page = currentPage();
  fit_width_ = false;
  scale_ = std::clamp(scale_ * factor, kMinScale, kMaxScale);
  images_.clear();
  Layout();
  GoToPage(page);
  viewport()->update();
}

void CPagedView::FitWidth() {
  const int page = currentPage();
  fit_width_ = true;
  images_.clear();
  Layout();
  GoToPage(page);
  viewport()->update();
}

const QImage* CPagedView::PageImage(int page, QSize size) {
  if (QImage* cached = images_.object(page); cached && cached->size() == size) return cached;
  QImage image = source_->Render(page, size);
  if (image.isNull()) return nullptr;
  // Cost in kilobytes, at least 1. Example: an 800 x 1035 image at 4 bytes per pixel is 3,312,000
  // bytes, which gives a cost of 3234.
  const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
  auto* stored = new QImage(std::move(image));
  images_.insert(page, stored, cost);
  // The image is returned from the cache rather than as `stored`, because QCache deletes an object
  // whose cost exceeds the whole cache at once. object() then gives nullptr, and the page stays
  // white.
  return images_.object(page);
}

void CPagedView::ReadShownSizes() {
  // Each page's size is read once, so this ends.
  for (;;) {
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    bool changed = false;
    // Walks from the page under the top edge until a page starts below the viewport. ReadPageSize
    // returns true only for a page whose size really changed.
    for (int page = currentPage(); page < source_->PageCount() && tops_[static_cast<size_t>(page)] < bottom;
         ++page)
      changed |= source_->ReadPageSize(page);
    if (!changed) return;
    const int anchor = currentPage();
    // The anchor and offset are taken from the old tops_. Example: a scroll value of 900 with page
    // 1 at 808 gives offset 92. If page 1 moves to 820, the value becomes 912, so the visible part
    // of page 1 does not move.
    const int offset = top - tops_[static_cast<size_t>(anchor)];
    Layout();
    verticalScrollBar()->setValue(tops_[static_cast<size_t>(anchor)] + offset);
  }
}

void CPagedView::paintEvent(QPaintEvent*) {
  if (!source_ || tops_.size() < 2) return;
  ReadShownSizes();
  QPainter painter(viewport());
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  // Centre narrow documents in a wide view.
  const int shift = std::max(0, (viewport()->width() - width_ - 2 * kMargin) / 2);
  const QRect visible(dx, dy, viewport()->width(), viewport()->height());
  // Finds the last page starting at or above dy, which may still end in the margin above the view.
  auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, dy);
  int page = std::max(0, static_cast<int>(first - tops_.begin()) - 1);
  bool drew = false;
  for (; page < source_->PageCount() && tops_[static_cast<size_t>(page)] < visible.bottom(); ++page) {
    const QRect rect = PageRect(page);
    // Skips a page that ends above the view, such as the first one found when dy lies in the gap
    // under it.
    if (!rect.intersects(visible)) continue;
    const QRect target = rect.translated(shift - dx, -dy);
    // The white stays in place when the page cannot be rendered.
    painter.fillRect(target, Qt::white);
    if (const QImage* image = PageImage(page, rect.size())) {
      painter.drawImage(target.topLeft(), *image);
      drew = true;
    }
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
  }
  if (drew) emit painted();
}

void CPagedView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int page = currentPage();
  // In fit mode the scale follows the width, so the cached images are the wrong size. In zoom mode
  // a resize only changes the scroll ranges.
  if (fit_width_) images_.clear();
  Layout();
  if (fit_width_) GoToPage(page);
}

void CPagedView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // One zoom step per wheel event, whatever its delta. 0.8 undoes 1.25 exactly.
    ZoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void CPagedView::scrollContentsBy(int, int) {
  viewport()->update();
  NotePage();
}

void CPagedView::NotePage() {
  const int page = currentPage();
  if (page == last_page_) return;
  last_page_ = page;
  emit currentPageChanged(page);
}

void CPagedView::Copy() {
  if (!source_) return;
  const QString text = source_->PageText(currentPage());
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void CPagedView::Print(QPrinter* printer) {
  if (!source_) return;
  QPainter painter;
  if (!painter.begin(printer)) return;
  // Printer page numbers count from 1, and 0 means no limit. Example: from 2 to 3 prints indexes 1
  // and 2.
  const int from = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
  const int to = printer->toPage() > 0 ? std::min(printer->toPage(), source_->PageCount())
                                       : source_->PageCount();
  for (int page = from; page < to; ++page) {
    if (page > from) printer->newPage();
    const QRect area = painter.viewport();
    // Printing can reach pages never shown, whose sizes are still estimates.
    source_->ReadPageSize(page);
    // Points become printer dots; for example 612 pt at 600 dpi is 5100 dots. The result is then
    // scaled to fit the printable area with its aspect ratio kept.
    QSize size = (source_->PageSize(page) * printer->resolution() / 72.0).toSize();
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QImage image = source_->Render(page, size);
    if (!image.isNull()) painter.drawImage(area.topLeft(), image);
  }
}

}  // namespace qelix::viewer
