/*
 * Shows one QImage scaled by zoom_: centred when it is smaller than the viewport, and scrolled
 * when it is larger. SetPicture takes its first zoom from InitialDivisor. Layout derives the
 * scroll ranges from ShownSize, so every change of picture, zoom or viewport size goes through
 * Layout before the scroll values are set. The values are clamped to those ranges.
 */
#include "viewer/picture_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qelix::viewer {

namespace {

constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 16.0;

}  // namespace

// Worked cases: 1920 x 1080 gives ceil(4.8) = 5 and ceil(3.6) = 4, so u = 5 and the divisor is 2.
// 1000 x 700 gives u = 3 and 1.5. 640 x 480 gives u = 2 and 1, so small pictures are never
// enlarged.
double InitialDivisor(int width, int height) {
  const int by_width = static_cast<int>(std::ceil(width * 0.0025));
  const int by_height = static_cast<int>(std::ceil(height * 0.0033333333333333335));
  int u = by_height < by_width ? by_width : by_height;
  u = std::max(u, 2);
  // Integer division makes u = 5 give 2 and u = 7 give 3.
  return u == 3 ? 1.5 : static_cast<double>(u / 2);
}

CPictureView::CPictureView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
}

void CPictureView::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  // A null picture keeps zoom 1, so ShownSize is 0 x 0.
  zoom_ = picture_.isNull() ? 1.0 : 1.0 / InitialDivisor(picture_.width(), picture_.height());
  Layout();
  // Called after Layout, so the new ranges apply and both values reset to the top left.
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

QSize CPictureView::ShownSize() const {
  return QSize(static_cast<int>(std::lround(picture_.width() * zoom_)),
               static_cast<int>(std::lround(picture_.height() * zoom_)));
}

void CPictureView::Clear() {
  picture_ = QImage();
  Layout();
  viewport()->update();
}

void CPictureView::Layout() {
  const QSize shown = ShownSize();
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - viewport()->width()));
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - viewport()->height()));
}

void CPictureView::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(viewport());
  // Smoothing is used only when reducing; enlarged pictures keep sharp pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
  const QSize shown = ShownSize();
  // For a picture smaller than the viewport the centring offset applies; for a larger one the max
  // gives 0 and the scroll values move it.
  const QPoint origin(std::max(0, (viewport()->width() - shown.width()) / 2) -
                          horizontalScrollBar()->value(),
                      std::max(0, (viewport()->height() - shown.height()) / 2) -
                          verticalScrollBar()->value());
  painter.drawImage(QRect(origin, shown), picture_);
  emit painted();
}

void CPictureView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Layout();
}

void CPictureView::wheelEvent(QWheelEvent* event) {
  if (picture_.isNull()) return;
  // 120 is one wheel notch, so one notch up multiplies the zoom by 1.2 and one notch down divides
  // it by 1.2.
  const double factor = std::pow(1.2, event->angleDelta().y() / 120.0);
  // Keep the picture point under the mouse where it is.
  const QPointF at = event->position();
  const QPointF picture_point((at.x() + horizontalScrollBar()->value()) / zoom_,
                              (at.y() + verticalScrollBar()->value()) / zoom_);
  zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  Layout();
  // Set after Layout so the ranges already match the new zoom.
  horizontalScrollBar()->setValue(static_cast<int>(picture_point.x() * zoom_ - at.x()));
  verticalScrollBar()->setValue(static_cast<int>(picture_point.y() * zoom_ - at.y()));
  viewport()->update();
  event->accept();
}

void CPictureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  drag_from_ = event->position().toPoint();
  viewport()->setCursor(Qt::ClosedHandCursor);
}

void CPictureView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint now = event->position().toPoint();
  // Scrolls against the mouse's motion, so the picture follows the hand. drag_from_ moves on with
  // each event.
  const QPoint moved = now - drag_from_;
  drag_from_ = now;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
  verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
}

void CPictureView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  viewport()->unsetCursor();
}

void CPictureView::contextMenuEvent(QContextMenuEvent* event) {
  if (picture_.isNull()) return;
  QMenu menu(this);
  menu.addAction(tr("Copy picture"), this, &CPictureView::Copy);
  menu.addAction(tr("Save picture as..."), this, &CPictureView::SaveAs);
  menu.exec(event->globalPos());
}

void CPictureView::Copy() {
  if (!picture_.isNull()) QApplication::clipboard()->setImage(picture_);
}

void CPictureView::SaveAs() {
  if (picture_.isNull()) return;
  const QString path = QFileDialog::getSaveFileName(this, tr("Save picture as..."), "picture.png",
                                                    tr("Pictures (*.png *.jpg *.bmp)"));
  // A cancelled dialog returns an empty path. QImage::save picks the format from the suffix.
  if (!path.isEmpty()) picture_.save(path);
}

void CPictureView::Print(QPrinter* printer) {
  if (picture_.isNull()) return;
  QPainter painter;
  if (!painter.begin(printer)) return;
  const QRect area = painter.viewport();
  QSize size = picture_.size();
  // KeepAspectRatio scales up as well as down, so a small picture fills the printable area.
  size.scale(area.size(), Qt::KeepAspectRatio);
  painter.drawImage(QRect(area.topLeft(), size), picture_);
}

}  // namespace qelix::viewer
