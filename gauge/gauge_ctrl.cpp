/*
 * Qt widget that paints a gauge by drawing the image RenderGauge builds from look_, the widget
 * size and its font. Appearance setters store a field and schedule a paint with update(). Range,
 * position and text-color setters repaint at once when visible and emit ContentChanged. Properties
 * round-trip through a PropertyStore by name.
 */
#include "gauge/gauge_ctrl.h"

#include <QPainter>

#include "gauge/property_store.h"

namespace qelix::gauge {
namespace {

// Leaves *value as it was when the property is missing or not convertible to T.
template <typename T>
void ReadValue(PropertyStore& store, const char* name, T* value) {
  QVariant read;
  if (store.Read(name, &read) && read.canConvert<T>()) *value = read.value<T>();
}

}  // namespace

CGaugeCtrl::CGaugeCtrl(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the background before paintEvent, which draws the rendered image at the
  // origin.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGaugeCtrl::SetBackColor(uint32_t color) { look_.back_color = color; update(); }
void CGaugeCtrl::SetBorderColor(uint32_t color) { look_.border_color = color; update(); }
void CGaugeCtrl::SetBorderStyle(long style) { look_.border_style = style; update(); }
void CGaugeCtrl::SetBorderWidth(long width) { look_.border_width = width; update(); }
void CGaugeCtrl::SetFillColor(uint32_t color) { look_.fill_color = color; update(); }
void CGaugeCtrl::SetFont(const std::optional<QFont>& font) { look_.font = font; update(); }

void CGaugeCtrl::SetMin(int min) { look_.min = min; RepaintNow(); }
void CGaugeCtrl::SetMax(int max) { look_.max = max; RepaintNow(); }
void CGaugeCtrl::SetPos(int pos) { look_.pos = pos; RepaintNow(); }
void CGaugeCtrl::SetTextColor(uint32_t color) { look_.text_color = color; RepaintNow(); }

void CGaugeCtrl::RepaintNow() {
  if (isVisible()) repaint();
  emit ContentChanged();
}

void CGaugeCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), RenderGauge(look_, size(), font()));
}

void CGaugeCtrl::SaveProperties(PropertyStore& store) const {
  store.Write("BackColor", look_.back_color);
  store.Write("BorderColor", look_.border_color);
  // long is widened to qlonglong for QVariant and narrowed back on load.
  store.Write("BorderStyle", static_cast<qlonglong>(look_.border_style));
  store.Write("BorderVisible", border_visible_);
  store.Write("BorderWidth", static_cast<qlonglong>(look_.border_width));
  store.Write("FillColor", look_.fill_color);
  // An unset font is stored as a null QVariant.
  store.Write("Font", look_.font ? QVariant(look_.font->toString()) : QVariant());
}

void CGaugeCtrl::LoadProperties(PropertyStore& store) {
  ReadValue(store, "BackColor", &look_.back_color);
  ReadValue(store, "BorderColor", &look_.border_color);
  // Seeded with the current value, so a missing key keeps it.
  qlonglong style = look_.border_style;
  ReadValue(store, "BorderStyle", &style);
  look_.border_style = static_cast<long>(style);
  ReadValue(store, "BorderVisible", &border_visible_);
  qlonglong width = look_.border_width;
  ReadValue(store, "BorderWidth", &width);
  look_.border_width = static_cast<long>(width);
  ReadValue(store, "FillColor", &look_.fill_color);
  QVariant font;
  if (store.Read("Font", &font)) {
    QFont loaded;
    // A stored font that is not a string or does not parse unsets the font; a missing key leaves
    // it alone.
    if (font.typeId() == QMetaType::QString && loaded.fromString(font.toString())) {
      look_.font = loaded;
    } else {
      look_.font.reset();
    }
  }
  update();
}

}  // namespace qelix::gauge
