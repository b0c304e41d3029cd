// CVistrelDoc: the one document of the frame. Open() closes what was
// shown, reads the location, fetches a document-server document (into the
// private temporary folder where its view needs a file; a PDF is read
// where it lies in memory), decides the view by the extension (or, for
// other names on the server, by the content type the server answered) and
// shows it:
//   .htm .html .txt          the HTML view, navigated to the location
//   .mht .mhtml              the HTML view, from a temporary copy
//   .pdf, .djvu .djv         the paged view, at the page after "#"
//   .doc .rtf                as PDF when LibreOffice converts it, else
//                            the retrieval library's text with a notice
//   pictures                 the picture view
// Slow work (fetching, converting, opening a DjVu document) runs on
// worker threads; everything else on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/core/http_fetch.h"
#include "viewer/core/location.h"

class QImage;

namespace qelix::viewer {

class CMainFrame;
class PdfSource;
class TempFolder;

class CVistrelDoc final : public QObject {
  Q_OBJECT

 public:
  // Called once per Open: true when the document is shown and painted,
  // false when nothing is shown.
  using Done = std::function<void(bool shown)>;

  CVistrelDoc(CMainFrame& frame, TempFolder& temp);
  ~CVistrelDoc() override;  // an Open still under way is done(false)

  void Open(const QString& location, Done done);

  // Where a followed link to a document of the document server goes (a
  // viewer of its own); links elsewhere go to the desktop.
  std::function<void(const std::string& location)> openInNewViewer;

 private:
  // Runs `work` on a worker thread and `then` with its result here,
  // unless another Open came first.
  template <class Result>
  void Async(std::function<Result()> work, std::function<void(Result)> then);
  // The location's document fetched from the server; `then` with its
  // body, unless it fails.
  void Fetch(std::function<void(std::vector<uint8_t> body)> then);
  // The location's file: a local one as it is, a fetched one copied into
  // the temporary folder with `extension`.
  void WithFile(const std::string& extension, std::function<void(std::string path)> then);
  void ByContentType(FetchResult fetched);
  void ShowHtml(const QUrl& url);
  void ShowWebArchive(std::vector<uint8_t> bytes);
  void ShowPdf(std::unique_ptr<PdfSource> source);
  void ShowDjvu(const std::string& path);
  void ShowWord(const std::string& path);
  void ShowPicture(const QImage& picture);
  void ShowWordText(const std::string& path, const QString& why);
  // The view is shown; done(true) when it has painted.
  template <class View>
  void WaitForPaint(View* view);
  void Fail(const QString& why);
  void Finish(bool shown);
  void LinkFollowed(const QUrl& url);

  CMainFrame& frame_;
  TempFolder& temp_;
  Location location_;
  Done done_;
  unsigned generation_ = 0;
  QMetaObject::Connection waiting_;
  QTimer paint_fallback_;
  QThreadPool pool_;  // declared last: waited for first
};

}  // namespace qelix::viewer
