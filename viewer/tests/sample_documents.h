// Documents made for the viewer's tests and benchmarks: paged documents
// whose every page is filled with a colour of its own (so a picture of
// the screen tells which page is shown) and labelled with its number.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <string>

namespace qelix::viewer::testing {

// The colour of page `page` (from 0).
QColor PageColor(int page);

// A PDF of `pages` letter-size pages; each page's content stream is padded
// with comments to `page_bytes` (when larger than it is anyway). Pages
// from `wide_from` on (when not negative) lie on their side.
std::string MakePdf(int pages, size_t page_bytes = 0, int wide_from = -1);

// A DjVu document of `pages` colour pages written to `path` with the DjVu
// tools (c44, djvm); false when they are missing or fail. Pages from
// `wide_from` on (when not negative) lie on their side.
bool MakeDjvu(int pages, const QString& path, int wide_from = -1);

// An HTML page of about `bytes` bytes of paragraphs with a title.
std::string MakeHtml(size_t bytes);

// The mean colour of the middle fifth of `image`.
QColor MiddleColor(const QImage& image);

// Whether two colours are within `tolerance` in each channel.
bool Near(const QColor& a, const QColor& b, int tolerance = 40);

}  // namespace qelix::viewer::testing
