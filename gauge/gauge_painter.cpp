#include "gauge/gauge_painter.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <limits>

namespace qelix::gauge {
namespace {

uint32_t Complement(uint32_t color) { return ~color & 0xFFFFFF; }

// (pos - min) * scale / (max - min) in floating point, so that no int sum overflows.
double Proportion(const GaugeLook& look, double scale) {
  return (static_cast<double>(look.pos) - look.min) * scale /
         (static_cast<double>(look.max) - look.min);
}

}  // namespace

QColor ColorFromColorRef(uint32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int BarEnd(const GaugeLook& look, int width) {
  if (look.max == look.min) return 0;
  const double x = std::clamp(Proportion(look, width), 0.0, static_cast<double>(width));
  return static_cast<int>(x);
}

int Percentage(const GaugeLook& look) {
  if (look.max == look.min) return 0;
  const double percent = Proportion(look, 100.0);
  return static_cast<int>(std::clamp(percent, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

QImage RenderGauge(const GaugeLook& look, QSize size, const QFont& default_font) {
  QImage image(size, QImage::Format_RGB32);
  const QRect all(QPoint(0, 0), size);
  const int bar_end = BarEnd(look, size.width());

  QPainter painter(&image);
  painter.setFont(look.font ? *look.font : default_font);
  painter.fillRect(all, Qt::white);

  // The text is drawn plainly; the two rectangles are XORed over it in the
  // complements of their colours, which turns the white ground into the
  // colour itself and the text under the bar into its inverse.
  painter.setPen(ColorFromColorRef(look.text_color));
  painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine,
                   QString::asprintf("%d%%", Percentage(look)));
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.fillRect(QRect(0, 0, bar_end, size.height()), ColorFromColorRef(Complement(look.fill_color)));
  painter.fillRect(QRect(bar_end, 0, size.width() - bar_end, size.height()),
                   ColorFromColorRef(Complement(look.back_color)));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  if (look.border_style != 0 && look.border_width != 0) {
    QPen pen(ColorFromColorRef(look.border_color));
    pen.setWidth(static_cast<int>(std::clamp(look.border_width, 0L, 1L << 16)));
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
  }
  return image;
}

}  // namespace qelix::gauge
