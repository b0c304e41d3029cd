// CGaugeCtrl: a horizontal progress gauge. A bar is filled from the left in
// proportion to Pos between Min and Max, with the percentage written in the
// middle; text under the bar comes out in inverted colours.
//
// Colours are COLORREF values (0x00BBGGRR). Setting Min, Max, Pos or
// TextColor stores the value without a range check and repaints at once.
// Max == Min draws an empty bar and "0%". The persisted properties
// (BackColor, BorderColor, BorderStyle, BorderVisible, BorderWidth,
// FillColor, Font) go through a PropertyStore in that order.
#pragma once

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "gauge/gauge_painter.h"

namespace qelix::gauge {

class PropertyStore;

class CGaugeCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CGaugeCtrl(QWidget* parent = nullptr);

  uint32_t BackColor() const { return look_.back_color; }
  void SetBackColor(uint32_t color);
  uint32_t BorderColor() const { return look_.border_color; }
  void SetBorderColor(uint32_t color);
  long BorderStyle() const { return look_.border_style; }
  void SetBorderStyle(long style);
  bool BorderVisible() const { return border_visible_; }
  void SetBorderVisible(bool visible) { border_visible_ = visible; }
  long BorderWidth() const { return look_.border_width; }
  void SetBorderWidth(long width);
  uint32_t FillColor() const { return look_.fill_color; }
  void SetFillColor(uint32_t color);
  // The font of the percentage; none means the widget's own font.
  const std::optional<QFont>& Font() const { return look_.font; }
  void SetFont(const std::optional<QFont>& font);
  // The native window id, 0 while the gauge has no native window.
  long Hwnd() const { return static_cast<long>(internalWinId()); }

  int Min() const { return look_.min; }
  void SetMin(int min);
  int Max() const { return look_.max; }
  void SetMax(int max);
  int Pos() const { return look_.pos; }
  void SetPos(int pos);
  uint32_t TextColor() const { return look_.text_color; }
  void SetTextColor(uint32_t color);

  void SaveProperties(PropertyStore& store) const;
  // Reads the persisted properties; a missing or mistyped value keeps its default.
  void LoadProperties(PropertyStore& store);

  QSize sizeHint() const override { return QSize(285, 24); }

 signals:
  // The drawn content changed (the container's view should refresh).
  void ContentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void RepaintNow();

  GaugeLook look_;
  bool border_visible_ = false;
};

}  // namespace qelix::gauge
