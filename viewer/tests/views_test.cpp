// The paged documents' sources and view, and the picture view's first
// reduction.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "viewer/djvu_source.h"
#include "viewer/paged_view.h"
#include "viewer/pdf_source.h"
#include "viewer/picture_view.h"
#include "viewer/tests/qt_environment.h"
#include "viewer/tests/sample_documents.h"

namespace qelix::viewer {
namespace {

// The table fixes the steps the divisor takes. 800x600 is still shown whole, while 801 wide
// already gives 1.5, and a tall 200x2400 picture reaches 4 just as a wide 3000x2000 one does.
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
  // 1600x1200 with divisor 2 is first shown at 800x600, matching its case above.
  EXPECT_EQ(view.ShownSize(), QSize(800, 600));
}

TEST(PageSourceTest, PdfAndDjvuPagesDrawnInTheirOwnColours) {
  QTemporaryDir folder;
  const QString pdf_path = folder.filePath("book.pdf");
  {
    // The stream is closed at the end of the block, before the PDF is opened.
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
    // Page 1 must keep the letter ratio 8.5:11 in both formats.
    EXPECT_NEAR(source->PageSize(1).width() / source->PageSize(1).height(), 8.5 / 11, 0.01);
    for (int page = 0; page < 3; ++page) {
      // 170x220 is that ratio scaled by 20, so the render fills the requested size exactly.
      const QImage image = source->Render(page, QSize(170, 220));
      ASSERT_EQ(image.size(), QSize(170, 220));
      EXPECT_TRUE(testing::Near(testing::MiddleColor(image), testing::PageColor(page)))
          << "page " << page << " " << testing::MiddleColor(image).name().toStdString();
    }
  }
  EXPECT_TRUE(pdf->PageText(1).contains("Page 2")) << pdf->PageText(1).toStdString();
  // Each source refuses the other format's file.
  EXPECT_FALSE(PdfSource::Open(djvu_path));
  EXPECT_FALSE(DjvuSource::Open(pdf_path));
}

// Sizes are read as pages come into sight: documents whose later pages lie
// on their side still count their pages, learn each page's own size and
// show the page asked for, whether or not the pages before it were read.
TEST(PagedViewTest, PagesOfAnotherSizeAreShownAtThePageAsked) {
  QTemporaryDir folder;
  const QString djvu_path = folder.filePath("mixed.djvu");
  // Pages 3 to 5 are landscape in both documents.
  ASSERT_TRUE(testing::MakeDjvu(6, djvu_path, 3));
  const std::string pdf = testing::MakePdf(6, 0, 3);
  auto open = [&](bool djvu) -> std::unique_ptr<PageSource> {
    if (djvu) return DjvuSource::Open(djvu_path);
    return PdfSource::FromBytes(std::vector<uint8_t>(pdf.begin(), pdf.end()));
  };
  auto ratio = [](QSizeF size) { return size.width() / size.height(); };
  for (bool djvu : {false, true}) {
    SCOPED_TRACE(djvu ? "DjVu" : "PDF");
    auto source = open(djvu);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->PageCount(), 6);
    // Page 4's size is read before any of the pages ahead of it, and repeating the read answers
    // false.
    EXPECT_TRUE(source->ReadPageSize(4));
    EXPECT_FALSE(source->ReadPageSize(4));
    EXPECT_NEAR(ratio(source->PageSize(4)), 11 / 8.5, 0.01);
    EXPECT_FALSE(source->ReadPageSize(1));
    EXPECT_NEAR(ratio(source->PageSize(1)), 8.5 / 11, 0.01);

    CPagedView view;
    view.resize(400, 300);
    view.show();
    // A freshly opened source means the view starts with no page size read, at page 4.
    view.SetSource(open(djvu), 4);
    // The order jumps back over unread pages and crosses the portrait-landscape boundary at page 3
    // in both directions.
    for (int page : {4, 1, 3, 5, 2}) {
      view.GoToPage(page);
      const QImage shot = testing::Screenshot(
          view, std::string("paged_mixed_") + (djvu ? "djvu" : "pdf") + "_page" + std::to_string(page));
      // The page number and the middle colour must both match, so a view showing a neighbouring
      // page fails.
      EXPECT_EQ(view.currentPage(), page);
      EXPECT_TRUE(testing::Near(testing::MiddleColor(shot), testing::PageColor(page)))
          << "page " << page << " " << testing::MiddleColor(shot).name().toStdString();
    }
  }
  // A bare header with no objects is refused.
  EXPECT_FALSE(PdfSource::FromBytes({'%', 'P', 'D', 'F'}));
}

}  // namespace
}  // namespace qelix::viewer
