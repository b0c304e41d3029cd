// The paged documents' sources and the picture view's first reduction.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "viewer/djvu_source.h"
#include "viewer/pdf_source.h"
#include "viewer/picture_view.h"
#include "viewer/tests/qt_environment.h"
#include "viewer/tests/sample_documents.h"

namespace qelix::viewer {
namespace {

TEST(PictureViewTest, LargePicturesAreFirstShownReduced) {
  struct Case {
    int width, height;
    double divisor;
  };
  const Case cases[] = {
      {640, 480, 1.0},   {800, 600, 1.0},  {1200, 500, 1.5},  {801, 100, 1.5},
      {900, 900, 1.5},   {1600, 1200, 2.0}, {2000, 700, 2.0},  // u = 5, truncated
      {3000, 2000, 4.0}, {200, 2400, 4.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(InitialDivisor(c.width, c.height), c.divisor) << c.width << "x" << c.height;

  CPictureView view;
  view.SetPicture(QImage(1600, 1200, QImage::Format_RGB32));
  EXPECT_EQ(view.ShownSize(), QSize(800, 600));
}

TEST(PageSourceTest, PdfAndDjvuPagesDrawnInTheirOwnColours) {
  QTemporaryDir folder;
  const QString pdf_path = folder.filePath("book.pdf");
  {
    std::ofstream(pdf_path.toStdString(), std::ios::binary) << testing::MakePdf(3);
  }
  const QString djvu_path = folder.filePath("book.djvu");
  ASSERT_TRUE(testing::MakeDjvu(3, djvu_path));

  auto pdf = PdfSource::Open(pdf_path);
  ASSERT_TRUE(pdf);
  auto djvu = DjvuSource::Open(djvu_path);
  ASSERT_TRUE(djvu);
  for (PageSource* source : {static_cast<PageSource*>(pdf.get()), static_cast<PageSource*>(djvu.get())}) {
    ASSERT_EQ(source->PageCount(), 3);
    EXPECT_NEAR(source->PageSize(1).width() / source->PageSize(1).height(), 8.5 / 11, 0.01);
    for (int page = 0; page < 3; ++page) {
      const QImage image = source->Render(page, QSize(170, 220));
      ASSERT_EQ(image.size(), QSize(170, 220));
      EXPECT_TRUE(testing::Near(testing::MiddleColor(image), testing::PageColor(page)))
          << "page " << page << " " << testing::MiddleColor(image).name().toStdString();
    }
  }
  EXPECT_TRUE(pdf->PageText(1).contains("Page 2")) << pdf->PageText(1).toStdString();
  EXPECT_FALSE(PdfSource::Open(djvu_path));
  EXPECT_FALSE(DjvuSource::Open(pdf_path));
}

}  // namespace
}  // namespace qelix::viewer
