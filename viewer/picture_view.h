// CPictureView: one picture, first shown reduced so that a large picture
// fits a screen (InitialDivisor), then zoomed with the mouse wheel and
// moved by dragging with the left button or with the scroll bars. Its
// context menu offers "Copy picture" and "Save picture as...". It emits
// painted() after each paint.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>

#include "viewer/document_view.h"

namespace qelix::viewer {

// The divisor a picture of width x height is first shown with: u is
// ceil(width * 0.0025) when ceil(height / 300) is smaller, else
// ceil(height / 300); u is at least 2; the divisor is u / 2 truncated,
// and 1.5 for u = 3.
double InitialDivisor(int width, int height);

class CPictureView final : public QAbstractScrollArea, public DocumentView {
  Q_OBJECT

 public:
  explicit CPictureView(QWidget* parent = nullptr);

  void SetPicture(QImage picture);
  const QImage& picture() const { return picture_; }
  // Shown size / picture size.
  double zoom() const { return zoom_; }
  // The size the picture is first shown at.
  QSize ShownSize() const;

  QWidget* Widget() override { return this; }
  void Copy() override;
  void Print(QPrinter* printer) override;
  void Clear() override;
  void SaveAs();

 signals:
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Layout();

  QImage picture_;
  double zoom_ = 1.0;
  QPoint drag_from_;
  bool dragging_ = false;
};

}  // namespace qelix::viewer
