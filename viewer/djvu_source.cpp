/*
 * Shows a DjVu document through ddjvuapi as a PageSource, with all decoding on the calling thread.
 * Open creates the context and then the document, and waits until the document has decoded. Each
 * later request for page info, a rendered page or hidden text is repeated while the library
 * reports the job unfinished, with WaitForMessages between tries to drain the message queue. The
 * destructor releases the document and then the context, the reverse of their creation.
 */
#include "viewer/djvu_source.h"

#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

namespace qelix::viewer {

namespace {

// Gathers the strings of a hidden-text expression: (page x0 y0 x1 y1
// (line ... (word ... "text") ...) ...), or a string where a zone has no
// subzones.
void CollectText(miniexp_t expr, QString* out) {
  // For a leaf string, a space separates it from earlier text unless the text is empty or a
  // newline just ended it.
  if (miniexp_stringp(expr)) {
    if (!out->isEmpty() && !out->endsWith(u'\n')) out->append(u' ');
    out->append(QString::fromUtf8(miniexp_to_str(expr)));
    return;
  }
  // Numbers, such as the zone coordinates the loop below also visits, and symbols are not cons
  // cells, so they add nothing.
  if (!miniexp_consp(expr)) return;
  const miniexp_t kind = miniexp_car(expr);
  for (miniexp_t rest = miniexp_cdr(expr); miniexp_consp(rest); rest = miniexp_cdr(rest))
    CollectText(miniexp_car(rest), out);
  // A line or paragraph ends with a newline after its words, so (line … (word … "a") (word … "b"))
  // gives "a b\n".
  if (kind == miniexp_symbol("line") || kind == miniexp_symbol("para")) out->append(u'\n');
}

}  // namespace

std::unique_ptr<DjvuSource> DjvuSource::Open(const QString& path) {
  std::unique_ptr<DjvuSource> source(new DjvuSource);
  source->context_ = ddjvu_context_create("vistrel");
  // On any failure, returning drops the unique_ptr, and its destructor releases whatever was
  // already created.
  if (!source->context_) return nullptr;
  source->document_ =
      ddjvu_document_create_by_filename_utf8(source->context_, path.toUtf8().constData(), 1);
  if (!source->document_) return nullptr;
  while (!ddjvu_document_decoding_done(source->document_)) source->WaitForMessages();
  if (ddjvu_document_decoding_error(source->document_)) return nullptr;
  // StartSizes is given the page count, and a false result makes Open fail.
  if (!source->StartSizes(ddjvu_document_get_pagenum(source->document_))) return nullptr;
  return source;
}

QSizeF DjvuSource::LoadPageSize(int page) {
  ddjvu_pageinfo_t info{};
  ddjvu_status_t status;
  while ((status = ddjvu_document_get_pageinfo(document_, page, &info)) < DDJVU_JOB_OK) WaitForMessages();
  if (status != DDJVU_JOB_OK || info.width <= 0 || info.height <= 0) return {};
  const double dpi = info.dpi > 0 ? info.dpi : 300;
  // The size is in points: pixels × 72 / dpi, with 300 dpi assumed when the file gives none. For
  // example, 2550×3300 pixels at 300 dpi gives 612×792 points.
  return QSizeF(info.width * 72.0 / dpi, info.height * 72.0 / dpi);
}

DjvuSource::~DjvuSource() {
  if (document_) ddjvu_document_release(document_);
  if (context_) ddjvu_context_release(context_);
}

void DjvuSource::WaitForMessages() {
  ddjvu_message_wait(context_);
  while (ddjvu_message_peek(context_)) ddjvu_message_pop(context_);
}

QImage DjvuSource::Render(int page, QSize size) {
  if (page < 0 || page >= PageCount() || size.isEmpty()) return {};
  ddjvu_page_t* p = ddjvu_page_create_by_pageno(document_, page);
  if (!p) return {};
  while (!ddjvu_page_decoding_done(p)) WaitForMessages();
  QImage image;
  if (!ddjvu_page_decoding_error(p)) {
    image = QImage(size, QImage::Format_RGB888);
    ddjvu_format_t* format = ddjvu_format_create(DDJVU_FORMAT_RGB24, 0, nullptr);
    // With row order and y direction both set to 1, the first row written is the top of the page,
    // as QImage stores it. bytesPerLine is passed as the row stride, so row padding is respected.
    ddjvu_format_set_row_order(format, 1);
    ddjvu_format_set_y_direction(format, 1);
    const ddjvu_rect_t rect{0, 0, static_cast<unsigned>(size.width()),
                            static_cast<unsigned>(size.height())};
    // The same rectangle serves as page and render area, so the whole page is scaled into `size`.
    if (!ddjvu_page_render(p, DDJVU_RENDER_COLOR, &rect, &rect, format,
                           static_cast<unsigned long>(image.bytesPerLine()),
                           reinterpret_cast<char*>(image.bits())))
      image = QImage();
    ddjvu_format_release(format);
  }
  ddjvu_page_release(p);
  return image;
}

QString DjvuSource::PageText(int page) {
  if (page < 0 || page >= PageCount()) return {};
  miniexp_t text;
  // miniexp_dummy means the text is not decoded yet, so the loop waits and asks again.
  while ((text = ddjvu_document_get_pagetext(document_, page, nullptr)) == miniexp_dummy)
    WaitForMessages();
  QString out;
  CollectText(text, &out);
  ddjvu_miniexp_release(document_, text);
  // trimmed drops the newline left by the last line.
  return out.trimmed();
}

}  // namespace qelix::viewer
