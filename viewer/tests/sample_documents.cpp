/*
 * Makes the sample documents and judges pictures of them. MakePdf writes a whole PDF by hand,
 * cross-reference table included. MakeDjvu paints each page with QPainter and converts it with the
 * DjVu tools through Run. Both fill page i with PageColor(i), so MiddleColor and Near let a test
 * compare a screenshot with the colour of the page it expects.
 */
#include "viewer/tests/sample_documents.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "common/com/tests/child_program.h"

namespace qelix::viewer::testing {

namespace {

// Runs a tool to its end. Not QProcess: its SIGCHLD handler would stay in
// the process and take the children of a browser started later.
bool Run(const QString& program, const QStringList& args) {
  // Output is discarded, and only exit status 0 counts as success.
  std::vector<std::string> words = {program.toStdString()};
  for (const QString& a : args) words.push_back(a.toStdString());
  return com::testing::RunLogged(words, "/dev/null") == 0;
}

}  // namespace

QColor PageColor(int page) {
  static const QColor kColors[] = {QColor(220, 40, 40),  QColor(40, 160, 60), QColor(40, 80, 220),
                                   QColor(230, 200, 30), QColor(160, 40, 180), QColor(30, 190, 200),
                                   QColor(240, 130, 20)};
  // The seven colours repeat, so page 7 has the colour of page 0.
  return kColors[page % 7];
}

std::string MakePdf(int pages, size_t page_bytes, int wide_from) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  // Object numbers follow the order of the calls below: catalog 1, page tree 2, font 3, then page
  // i at 4 + 2i with its content at 5 + 2i. Two pages give kids "4 0 R 6 0 R ".
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const QColor c = PageColor(i);
    const bool wide = wide_from >= 0 && i >= wide_from;
    const std::string box = wide ? "0 0 792 612" : "0 0 612 792";
    char fill[160];
    std::snprintf(fill, sizeof fill, "%.3f %.3f %.3f rg %s re f\n", c.redF(), c.greenF(), c.blueF(),
                  box.c_str());
    // The content paints the page box in the page's colour and adds two labels. It is then padded
    // with comment lines up to page_bytes; padding only grows it, and page_bytes 0 adds nothing.
    std::string content = fill;
    const std::string top = wide ? "520" : "700", below = wide ? "470" : "650";
    content += "0 0 0 rg BT /F1 48 Tf 72 " + top + " Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    content += "BT /F1 14 Tf 72 " + below + " Td (The river towns counted barrels on page " +
               std::to_string(i + 1) + ".) Tj ET\n";
    while (content.size() < page_bytes) content += "% filler to make the document larger\n";
    object("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(5 + 2 * i) + " 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const size_t xref = pdf.size();
  // The first entry is the free object 0, so the table counts one more than the objects written.
  // Offsets are written as ten zero-padded digits.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

bool MakeDjvu(int pages, const QString& path, int wide_from) {
  QTemporaryDir work;
  if (!work.isValid()) return false;
  QStringList parts = {"-c", path};
  for (int i = 0; i < pages; ++i) {
    const bool wide = wide_from >= 0 && i >= wide_from;
    // At 100 dpi, 850x1100 pixels make an 8.5 by 11 inch page; wide pages swap the two.
    QImage page(wide ? 1100 : 850, wide ? 850 : 1100, QImage::Format_RGB888);
    page.fill(PageColor(i));
    QPainter painter(&page);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(90);
    painter.setFont(font);
    painter.drawText(QRect(0, 60, page.width(), 160), Qt::AlignCenter, QString("Page %1").arg(i + 1));
    painter.end();
    const QString ppm = work.filePath(QString("p%1.ppm").arg(i));
    const QString djvu = work.filePath(QString("p%1.djvu").arg(i));
    // The first failing save or conversion returns false, and the temporary folder goes with
    // `work`.
    if (!page.save(ppm, "PPM") || !Run("c44", {"-dpi", "100", ppm, djvu})) return false;
    parts << djvu;
  }
  return Run("djvm", parts);
}

std::string MakeHtml(size_t bytes) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>River towns</title></head><body>"
      "<h1>The River Towns</h1>\n";
  // Whole paragraphs are added until the size reaches `bytes`, so the result overshoots by up to
  // one paragraph plus the closing tags.
  for (int i = 1; html.size() < bytes; ++i)
    html += "<p>Paragraph " + std::to_string(i) +
            ": boats carried grain and timber down the river every autumn, and the towns along "
            "the banks counted barrels and sacks.</p>\n";
  return html + "</body></html>\n";
}

QColor MiddleColor(const QImage& image) {
  // For a 170x220 image this is the 34x44 rectangle at (68, 88), sampled at every second pixel.
  const QRect middle(image.width() * 2 / 5, image.height() * 2 / 5, image.width() / 5,
                     image.height() / 5);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = middle.top(); y <= middle.bottom(); y += 2)
    for (int x = middle.left(); x <= middle.right(); x += 2) {
      const QRgb p = image.pixel(x, y);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
      ++n;
    }
  // An image under 5 pixels wide or high gives an empty rectangle and an invalid colour.
  return n == 0 ? QColor() : QColor(int(r / n), int(g / n), int(b / n));
}

bool Near(const QColor& a, const QColor& b, int tolerance) {
  // With tolerance 40, (220, 40, 40) is near (190, 75, 20) but not near (170, 40, 40).
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace qelix::viewer::testing
