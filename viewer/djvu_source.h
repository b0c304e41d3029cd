// DjvuSource: a DjVu file's pages rendered by the DjVu library (ddjvuapi).
// Decoding runs on the calling thread: each call waits for the library's
// messages until what it needs is decoded. A source may be opened on one
// thread and then used on another, by one thread at a time.
#pragma once

#include <QString>
#include <memory>

#include "viewer/page_source.h"

struct ddjvu_context_s;
struct ddjvu_document_s;

namespace qelix::viewer {

class DjvuSource final : public PageSource {
 public:
  // nullptr when the file cannot be read as a DjVu document.
  static std::unique_ptr<DjvuSource> Open(const QString& path);
  ~DjvuSource() override;

  QImage Render(int page, QSize size) override;
  QString PageText(int page) override;

 private:
  DjvuSource() = default;
  QSizeF LoadPageSize(int page) override;
  // Handles the library's pending messages, waiting for one first.
  void WaitForMessages();

  ddjvu_context_s* context_ = nullptr;
  ddjvu_document_s* document_ = nullptr;
};

}  // namespace qelix::viewer
