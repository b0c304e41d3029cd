/*
 * Shows one picture in a scrollable top-level window. ShowPicture stores the image and resets the
 * zoom, Zoom scales it, and both redraw by putting a scaled copy into the label that the scroll
 * area scrolls.
 */
#include "app/qelix/picture_window.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

#include "app/qelix/strings.h"

namespace qelix::app {

PictureWindow::PictureWindow(QWidget* parent) : QScrollArea(parent) {
  setWindowFlag(Qt::Window);
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  setWidget(label_);
  setAlignment(Qt::AlignCenter);
  resize(480, 360);
}

void PictureWindow::ShowPicture(const QImage& image, int number) {
  image_ = image;
  zoom_ = 1.0;
  setWindowTitle(Str(kStrPicture).replace(QStringLiteral("%d"), QString::number(number + 1)));
  Redraw();
  show();
  raise();
}

void PictureWindow::Zoom(double factor) {
  // The zoom is held between 0.05 and 20, so repeated zooming stops at those bounds.
  zoom_ = std::clamp(zoom_ * factor, 0.05, 20.0);
  Redraw();
}

void PictureWindow::Redraw() {
  if (image_.isNull()) {
    label_->clear();
    return;
  }
  // Each side is at least one pixel, so a tiny zoom never gives an empty size. The label is
  // resized to match, so the scroll bars follow the zoom.
  const QSize size(std::max(1, static_cast<int>(image_.width() * zoom_)),
                   std::max(1, static_cast<int>(image_.height() * zoom_)));
  label_->setPixmap(QPixmap::fromImage(image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  label_->resize(size);
}

void PictureWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(Str(kStrZoomIn), this, [this] { Zoom(1.25); });
  menu.addAction(Str(kStrZoomOut), this, [this] { Zoom(0.8); });
  // Copies the stored image at its own size, not the zoomed view.
  menu.addAction(Str(kStrCopy), this, [this] { QApplication::clipboard()->setImage(image_); });
  menu.exec(event->globalPos());
}

}  // namespace qelix::app
