/*
 * Renders a 200x20 gauge offscreen and compares its pixels with the plain percentage text, XORed
 * the way the painter does it. Parameterised cases check bar ends and percentages over odd ranges.
 * The other tests check the border, COLORREF colours, immediate repaints with their signals, and
 * the order in which properties are persisted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "gauge/gauge_ctrl.h"
#include "gauge/property_store.h"

namespace qelix::gauge {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
// The default FillColor 0x800000 is a COLORREF with blue in its top byte, so as a QRgb it reads
// 0xFF000080.
constexpr QRgb kDarkBlue = 0xFF000080;
constexpr QRgb kBlack = 0xFF000000;

class GaugeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An overwrite flag of 0 keeps any platform already chosen; offscreen lets the tests run
    // without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "gauge_tests";
    static char* argv[] = {name, nullptr};
    // QApplication keeps references to argc and argv, so both are static to outlive it; only one
    // instance is made per process.
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }

  void SetUp() override {
    gauge_ = std::make_unique<CGaugeCtrl>();
    gauge_->resize(200, 20);
  }

  // Converting to RGB32 makes pixel() comparable with the opaque kWhite and kDarkBlue constants.
  QImage Grab() { return gauge_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The percentage text alone, black on white, as the gauge lays it out.
  QImage PlainText(const QString& text) {
    QImage image(gauge_->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(gauge_->font());
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
  }

  static QApplication* app_;
  std::unique_ptr<CGaugeCtrl> gauge_;
};
QApplication* GaugeTest::app_ = nullptr;

// A pixel of the plain text after the bar in `fill` is XORed over it.
QRgb UnderBar(QRgb plain, QRgb fill) { return 0xFF000000 | ((plain ^ ~fill) & 0xFFFFFF); }

// Every pixel of column x inside the one-pixel border has this colour.
void ExpectColumn(const QImage& image, int x, QRgb color) {
  // Rows 0 and height-1 are skipped because the default border covers them.
  for (int y = 1; y < image.height() - 1; ++y) {
    ASSERT_EQ(image.pixel(x, y), color) << "x=" << x << " y=" << y;
  }
}

TEST_F(GaugeTest, DefaultsAt37PercentFillDarkBlueAndCentreTheText) {
  gauge_->SetPos(37);
  const QImage image = Grab();

  // BarEnd = 37 * 200 / 100 = 74, so columns up to 73 are dark blue and column 74 is white.
  ExpectColumn(image, 1, kDarkBlue);
  ExpectColumn(image, 73, kDarkBlue);
  // The default BackColor is 0xFFFFFF, and its complement 0 XORs onto white without changing it.
  ExpectColumn(image, 74, kWhite);
  ExpectColumn(image, 198, kWhite);
  // Default border: one black pixel all round.
  for (int x = 0; x < 200; ++x) {
    EXPECT_EQ(image.pixel(x, 0), kBlack);
    EXPECT_EQ(image.pixel(x, 19), kBlack);
  }

  // Outside the bar the text is drawn as is, so the right part of the gauge
  // equals the plain text "37%" there.
  const QImage text = PlainText("37%");
  int left = 200, right = -1;
  for (int y = 1; y < 19; ++y) {
    // Columns from 74 to 198 leave out both the bar and the right border.
    for (int x = 74; x < 199; ++x) {
      ASSERT_EQ(image.pixel(x, y), text.pixel(x, y)) << x << "," << y;
      if (text.pixel(x, y) != kWhite) { left = std::min(left, x); right = std::max(right, x); }
    }
  }
  ASSERT_LT(left, right);
  // Half the gauge's width is 100; the text's ink extent must be centred there within 3 pixels.
  EXPECT_NEAR((left + right) / 2.0, 100.0, 3.0);
}

TEST_F(GaugeTest, TextUnderTheBarIsInverted) {
  // Position 50 puts the bar end at 100, so x < 100 lies under the bar.
  gauge_->SetPos(50);
  const QImage image = Grab();
  const QImage text = PlainText("50%");
  int inverted = 0, plain = 0;
  for (int y = 1; y < 19; ++y) {
    for (int x = 1; x < 199; ++x) {
      const QRgb t = text.pixel(x, y);
      // Under the bar: ground XOR ~FillColor per channel.
      const QRgb expected = x < 100 ? UnderBar(t, kDarkBlue) : t;
      ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
      // Counting black text pixels on each side proves that the text straddles the bar end, so
      // both branches of the comparison are exercised.
      if (t == kBlack) (x < 100 ? inverted : plain)++;
    }
  }
  EXPECT_GT(inverted, 0);
  EXPECT_GT(plain, 0);
}

struct BarCase {
  int min, max, pos;
  // The expected BarEnd for width 200, with the percentage text in the next field.
  int bar_end;
  const char* text;
};

class GaugeBarTest : public GaugeTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(GaugeBarTest, BarAndPercentage) {
  const BarCase& c = GetParam();
  gauge_->SetMin(c.min);
  gauge_->SetMax(c.max);
  gauge_->SetPos(c.pos);
  // With the border removed, every pixel, including row 0 and column 0, must follow the XOR rule.
  gauge_->SetBorderStyle(0);
  const QImage image = Grab();
  const QImage text = PlainText(c.text);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 200; ++x) {
      const QRgb t = text.pixel(x, y);
      const QRgb expected = x < c.bar_end ? UnderBar(t, kDarkBlue) : t;
      ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, GaugeBarTest,
                         ::testing::Values(BarCase{0, 100, -10, 0, "-10%"},
                                           BarCase{0, 100, 150, 200, "150%"},
                                           BarCase{10, 10, 10, 0, "0%"},
                                           BarCase{10, 10, 50, 0, "0%"},
                                           BarCase{100, 0, 25, 150, "75%"},
                                           BarCase{-2147483647 - 1, 2147483647, 2147483647, 200, "100%"},
                                           BarCase{0, 3, 1, 66, "33%"}));

TEST_F(GaugeTest, BorderFollowsStyleAndWidth) {
  gauge_->SetPos(0);
  gauge_->SetBorderWidth(3);
  // The COLORREF 0x0000FF holds red in its low byte, so the QRgb is 0xFFFF0000.
  gauge_->SetBorderColor(0x0000FF);  // red
  QImage image = Grab();
  // A 3-pixel pen centred on the outline reaches into columns 0 and 1 on the left and column 199
  // on the right; column 5 stays white because position 0 draws no bar.
  EXPECT_EQ(image.pixel(0, 10), 0xFFFF0000);
  EXPECT_EQ(image.pixel(1, 10), 0xFFFF0000);
  EXPECT_EQ(image.pixel(199, 10), 0xFFFF0000);
  EXPECT_EQ(image.pixel(5, 10), kWhite);

  gauge_->SetBorderStyle(0);
  image = Grab();
  // Border style 0 alone suppresses the border.
  for (int x = 0; x < 200; ++x) EXPECT_EQ(image.pixel(x, 0), kWhite) << x;

  gauge_->SetBorderStyle(1);
  gauge_->SetBorderWidth(0);
  image = Grab();
  // Width 0 suppresses it too, because RenderGauge draws a border only when both style and width
  // are nonzero.
  for (int x = 0; x < 200; ++x) EXPECT_EQ(image.pixel(x, 0), kWhite) << x;
}

TEST_F(GaugeTest, ColoursAreColorRefs) {
  gauge_->SetFillColor(0x00FF00);  // green
  gauge_->SetBackColor(0x0000FF);  // red
  gauge_->SetPos(50);
  gauge_->SetBorderStyle(0);
  const QImage image = Grab();
  // Column 5 lies under the bar, which ends at 100, and column 195 lies past it; both are clear of
  // the centred text.
  EXPECT_EQ(image.pixel(5, 10), 0xFF00FF00);
  EXPECT_EQ(image.pixel(195, 10), 0xFFFF0000);
}

// Counts paintEvent calls so the test can tell a synchronous repaint from one that is merely
// scheduled.
class CountingGauge : public CGaugeCtrl {
 public:
  int paints = 0;
 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    CGaugeCtrl::paintEvent(event);
  }
};

TEST_F(GaugeTest, RangeSettersRepaintAtOnceWithoutRangeCheck) {
  CountingGauge gauge;
  gauge.resize(100, 16);
  gauge.show();
  // Showing the widget and flushing its first paint means later counts reflect the setters alone.
  QApplication::processEvents();
  int changes = 0;
  QObject::connect(&gauge, &CGaugeCtrl::ContentChanged, [&] { ++changes; });

  const int before = gauge.paints;
  gauge.SetPos(500);
  // No events are processed between SetPos and this check, so the paint must have happened inside
  // the setter.
  EXPECT_GT(gauge.paints, before);
  EXPECT_EQ(gauge.Pos(), 500);
  gauge.SetMin(7);
  // A Min above Max is stored exactly as given.
  gauge.SetMax(-3);
  gauge.SetTextColor(0x123456);
  // SetPos, SetMin, SetMax and SetTextColor are each expected to emit ContentChanged once.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(gauge.Min(), 7);
  EXPECT_EQ(gauge.Max(), -3);
  EXPECT_EQ(gauge.TextColor(), 0x123456u);
}

TEST_F(GaugeTest, PersistedPropertiesRoundTripInOrder) {
  EXPECT_EQ(gauge_->BackColor(), 0xFFFFFFu);
  EXPECT_EQ(gauge_->FillColor(), 0x800000u);
  EXPECT_EQ(gauge_->BorderStyle(), 1);
  EXPECT_EQ(gauge_->BorderWidth(), 1);
  EXPECT_FALSE(gauge_->BorderVisible());
  EXPECT_FALSE(gauge_->Font().has_value());
  EXPECT_EQ(gauge_->Min(), 0);
  EXPECT_EQ(gauge_->Max(), 100);

  gauge_->SetBackColor(0x010203);
  gauge_->SetBorderColor(0x040506);
  gauge_->SetBorderStyle(0);
  gauge_->SetBorderVisible(true);
  gauge_->SetBorderWidth(4);
  gauge_->SetFillColor(0x070809);
  QFont font("DejaVu Sans", 14);
  gauge_->SetFont(font);
  gauge_->SetPos(42);  // not persisted

  PropertyStore store;
  gauge_->SaveProperties(store);
  QStringList names;
  for (const auto& entry : store.Entries()) names << entry.first;
  // LoadProperties depends on this order, because Read matches only the next entry.
  EXPECT_EQ(names, QStringList({"BackColor", "BorderColor", "BorderStyle", "BorderVisible",
                                "BorderWidth", "FillColor", "Font"}));

  CGaugeCtrl loaded;
  loaded.LoadProperties(store);
  EXPECT_EQ(loaded.BackColor(), 0x010203u);
  EXPECT_EQ(loaded.BorderColor(), 0x040506u);
  EXPECT_EQ(loaded.BorderStyle(), 0);
  EXPECT_TRUE(loaded.BorderVisible());
  EXPECT_EQ(loaded.BorderWidth(), 4);
  EXPECT_EQ(loaded.FillColor(), 0x070809u);
  ASSERT_TRUE(loaded.Font().has_value());
  EXPECT_EQ(loaded.Font()->pointSize(), 14);
  // Pos is not persisted, so the loaded gauge keeps its default of 0.
  EXPECT_EQ(loaded.Pos(), 0);
}

TEST_F(GaugeTest, LoadingOutOfOrderKeepsDefaults) {
  PropertyStore store;
  // The request for BackColor fails against FillColor and leaves the cursor in place. FillColor
  // then matches, and the BackColor entry sits where no later request names it.
  store.Write("FillColor", 0x112233u);
  store.Write("BackColor", 0x445566u);
  CGaugeCtrl loaded;
  loaded.LoadProperties(store);
  EXPECT_EQ(loaded.BackColor(), 0xFFFFFFu);
  EXPECT_EQ(loaded.FillColor(), 0x112233u);
}

}  // namespace
}  // namespace qelix::gauge
