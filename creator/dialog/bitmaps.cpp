/*
 * Draws the progress pictures with QPainter on a transparent 48-pixel pixmap, using fixed pixel
 * coordinates. A few shared shapes build them: a page with a folded corner and ruled lines, a
 * cylinder for the database, and an arrow with a triangular head. CreatorBitmap rejects numbers
 * outside the range, picks the drawing by number and returns the pixmap.
 */
#include "creator/dialog/bitmaps.h"

#include <QPainter>
#include <QPainterPath>

namespace qelix::creator::dialog {
namespace {

const QColor kPaper(255, 255, 255);
const QColor kInk(40, 40, 40);
const QColor kFolder(230, 190, 80);
const QColor kBase(60, 110, 190);
const QColor kIndex(200, 70, 60);

void Page(QPainter& p, QRectF r) {
  QPainterPath path;
  // The fold is a third of the width. For a 16-pixel page it is about 5.3, so the ruled lines
  // start about 7.3 below the top and repeat every 3 pixels until 2 pixels above the bottom.
  const qreal fold = r.width() / 3;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawPath(path);
  for (qreal y = r.top() + fold + 2; y < r.bottom() - 2; y += 3)
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// A database: a cylinder.
void Cylinder(QPainter& p, QRectF r) {
  // The lid ellipses are a quarter of the height. The body starts half a lid down, so the top
  // ellipse, drawn last, covers the body's upper edge.
  const qreal lid = r.height() / 4;
  p.setPen(QPen(kInk, 1));
  p.setBrush(kBase);
  p.drawRect(QRectF(r.left(), r.top() + lid / 2, r.width(), r.height() - lid));
  p.drawEllipse(QRectF(r.left(), r.bottom() - lid, r.width(), lid));
  // The body is refilled without a pen to paint over the upper half of the bottom ellipse's
  // outline, which lies inside the body. The two side lines are then drawn again.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(r.left() + 0.5, r.top() + lid / 2, r.width() - 1, r.height() - lid));
  p.setPen(QPen(kInk, 1));
  p.drawLine(QPointF(r.left(), r.top() + lid / 2), QPointF(r.left(), r.bottom() - lid / 2));
  p.drawLine(QPointF(r.right(), r.top() + lid / 2), QPointF(r.right(), r.bottom() - lid / 2));
  p.setBrush(kBase.lighter(140));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), lid));
}

void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.setPen(QPen(kInk, 2));
  p.drawLine(from, to);
  // This gives the arrow's unit direction. The max with 1 keeps a zero-length arrow from dividing
  // by zero.
  const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
  const QPointF n(-d.y(), d.x());
  p.setBrush(kInk);
  // The head's tip is at `to`, and its base lies 5 pixels back along the direction, 3 pixels to
  // either side.
  p.drawPolygon(QPolygonF({to, to - 5 * d + 3 * n, to - 5 * d - 3 * n}));
}

void DrawFolders(QPainter& p) {
  for (int i = 0; i < 2; ++i) {
    // The two folders are offset 12 pixels diagonally, so the second one partly covers the first.
    // Each tab is drawn just above the top edge of its folder.
    const QRectF r(4 + i * 12, 10 + i * 12, 28, 20);
    p.setPen(QPen(kInk, 1));
    p.setBrush(kFolder);
    p.drawRect(QRectF(r.left(), r.top() - 4, r.width() / 2.5, 5));
    p.drawRect(r);
  }
  p.setPen(QPen(kInk, 2));
  p.setBrush(Qt::NoBrush);
  // A ring and a short handle form a magnifier over the folders.
  p.drawEllipse(QRectF(28, 4, 12, 12));
  p.drawLine(QPointF(38, 15), QPointF(44, 21));
}

void DrawWriting(QPainter& p) {
  Page(p, QRectF(3, 3, 16, 20));
  Page(p, QRectF(8, 8, 16, 20));
  Arrow(p, QPointF(24, 20), QPointF(31, 27));
  Cylinder(p, QRectF(24, 24, 21, 21));
}

void DrawDeflating(QPainter& p) {
  Cylinder(p, QRectF(4, 14, 20, 28));
  p.setPen(QPen(kInk, 1));
  p.setBrush(kIndex);
  for (int row = 0; row < 4; ++row) p.drawRect(QRectF(30, 8 + row * 9, 14, 6));
  Arrow(p, QPointF(37, 44), QPointF(37, 39));
  Arrow(p, QPointF(37, 2), QPointF(37, 7));
}

void DrawVocabulary(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kIndex.lighter(130));
  p.drawRect(QRectF(6, 6, 18, 36));
  p.setBrush(kPaper);
  p.drawRect(QRectF(24, 6, 18, 36));
  QFont font;
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(6, 8, 18, 16), Qt::AlignCenter, "A");
  p.drawText(QRectF(6, 24, 18, 16), Qt::AlignCenter, QString::fromUtf8("Я"));
  for (qreal y = 11; y < 40; y += 4) p.drawLine(QPointF(27, y), QPointF(39, y));
}

}  // namespace

QPixmap CreatorBitmap(int number) {
  if (number < kFirstBitmap || number > kLastBitmap) return {};
  QPixmap pixmap(kBitmapSize, kBitmapSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (number) {
    case 134: DrawFolders(p); break;
    case 135: DrawWriting(p); break;
    case 136: DrawDeflating(p); break;
    // After the range check, only 137 reaches the default.
    default: DrawVocabulary(p); break;
  }
  return pixmap;
}

}  // namespace qelix::creator::dialog
