// Drawing of the gauge, kept apart from the widget so that it can be rendered
// into any image: white ground, percentage text, then the bar and the rest
// XORed in the complements of FillColor and BackColor, then the border.
#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>
#include <optional>

namespace qelix::gauge {

struct GaugeLook {
  uint32_t back_color = 0xFFFFFF;
  uint32_t border_color = 0;
  long border_style = 1;
  long border_width = 1;
  uint32_t fill_color = 0x800000;
  std::optional<QFont> font;
  int min = 0;
  int max = 100;
  int pos = 0;
  uint32_t text_color = 0;
};

// Converts a COLORREF (0x00BBGGRR) to an opaque QColor.
QColor ColorFromColorRef(uint32_t color);

// The x of the bar's end in [0, width]; 0 when max == min.
int BarEnd(const GaugeLook& look, int width);

// The percentage shown, truncated toward zero; 0 when max == min.
int Percentage(const GaugeLook& look);

// Renders the gauge into a new image of the given size. default_font is used
// when look.font is empty.
QImage RenderGauge(const GaugeLook& look, QSize size, const QFont& default_font);

}  // namespace qelix::gauge
