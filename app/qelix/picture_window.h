// CPictureWnd: one picture of a document in its own window, titled
// "Pic. N", with Zoom In, Zoom Out and Copy in its context menu; the
// wheel and the scroll bars scroll it.
#pragma once

#include <QImage>
#include <QScrollArea>

class QLabel;

namespace qelix::app {

class PictureWindow : public QScrollArea {
  Q_OBJECT
 public:
  explicit PictureWindow(QWidget* parent = nullptr);
  void ShowPicture(const QImage& image, int number);
  void Zoom(double factor);
  double zoom() const { return zoom_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Redraw();
  QLabel* label_;
  QImage image_;
  double zoom_ = 1.0;
};

}  // namespace qelix::app
