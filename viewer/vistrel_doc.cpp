/*
 * Loads one document at a time into the main frame, choosing a view by extension or, for other
 * server names, by the fetched content type. Every Open and the destructor bump generation_. Each
 * queued result, paint signal and load signal compares the generation it captured, so anything
 * from an earlier Open is dropped. Slow steps run in pool_ through Async, which queues its
 * continuation back to this object's thread. Every path ends in Finish, which cuts the pending
 * connection, stops the timer and calls done_ once; Fail first clears the view and puts the reason
 * in the status line.
 */
#include "viewer/vistrel_doc.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "common/desktop/desktop.h"
#include "engine/base/tick.h"
#include "viewer/core/document_text.h"
#include "viewer/core/office_convert.h"
#include "viewer/core/temp_folder.h"
#include "viewer/djvu_source.h"
#include "viewer/html_view.h"
#include "viewer/main_frame.h"
#include "viewer/paged_view.h"
#include "viewer/pdf_source.h"
#include "viewer/picture_view.h"
#include "viewer/text_view.h"

namespace qelix::viewer {

namespace {

// A page that never paints (a frame off the screen) still ends the wait.
constexpr int kPaintWaitMs = 3000;
// Two minutes in milliseconds, passed to ConvertToPdf for each Word conversion.
constexpr uint32_t kConversionMs = 120000;

// This is an exact string comparison against each entry in turn.
bool OneOf(const std::string& extension, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (extension == e) return true;
  return false;
}

// Web archives whose lines end in a bare line feed, made CR LF as the
// browser's archive reader needs them.
std::vector<uint8_t> WithCrLf(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  // Room is reserved for one extra byte per 32 input bytes; more bare line feeds only make the
  // vector grow.
  out.reserve(bytes.size() + bytes.size() / 32);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // For example, "a\nb\r\nc" becomes "a\r\nb\r\nc": the first \n gains a \r, and the second
    // already had one. A \n at index 0 always gains one.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
    out.push_back(bytes[i]);
  }
  return out;
}

// Pages in the location count from 1. Page 3 gives index 2, while 0, 1 and negative pages all give
// 0.
int PageIndex(int page) { return page <= 1 ? 0 : page - 1; }

}  // namespace

CVistrelDoc::CVistrelDoc(CMainFrame& frame, TempFolder& temp) : frame_(frame), temp_(temp) {
  // The single-shot timer ends a paint wait once with done(true) even if painted never arrives.
  paint_fallback_.setSingleShot(true);
  connect(&paint_fallback_, &QTimer::timeout, this, [this] { Finish(true); });
}

CVistrelDoc::~CVistrelDoc() {
  // Bumping the generation makes continuations queued by pool work skip their results. waitForDone
  // then lets running work end before the members go.
  ++generation_;
  pool_.waitForDone();
  // A caller still waiting gets done(false).
  Finish(false);
}

template <class Result>
void CVistrelDoc::Async(std::function<Result()> work, std::function<void(Result)> then) {
  const unsigned generation = generation_;
  pool_.start([this, generation, work = std::move(work), then = std::move(then)]() mutable {
    // The result is held in a shared_ptr so that a move-only Result, such as
    // std::unique_ptr<DjvuSource>, can travel inside the queued lambda.
    auto result = std::make_shared<Result>(work());
    QMetaObject::invokeMethod(
        this,
        [this, generation, result, then = std::move(then)] {
          // If another Open or the destructor changed generation_ in the meantime, then is skipped
          // and the result is simply destroyed.
          if (generation == generation_) then(std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

template <class View>
void CVistrelDoc::WaitForPaint(View* view) {
  // The frame is shown if it is hidden, since a view that never paints leaves only the fallback
  // timer to end the wait.
  if (!frame_.isVisible()) frame_.show();
  const unsigned generation = generation_;
  // waiting_ keeps the connection so Finish can cut it. The generation check drops a paint from a
  // view that a later Open reuses.
  waiting_ = connect(view, &View::painted, this, [this, generation] {
    if (generation == generation_) Finish(true);
  });
  // Whichever comes first, painted or the 3000 ms timer, calls Finish(true), and Finish stops the
  // other.
  paint_fallback_.start(kPaintWaitMs);
}

void CVistrelDoc::Open(const QString& text, Done done) {
  // Bumping before Finish(false) marks the previous Open's pending work as stale, and the previous
  // caller gets done(false) before done_ is replaced.
  ++generation_;
  Finish(false);  // an Open still under way ends here
  done_ = std::move(done);
  frame_.ShowView(nullptr);
  frame_.SetStatus(QString());
  temp_.DeleteOld();

  auto location = ParseLocation(text.toStdString(), base::TickCount());
  if (!location) return Fail(tr("Error loading file!"));
  location_ = *location;
  // The title comes from the server path for http locations and from the local file otherwise.
  const QString name = QFileInfo(QString::fromStdString(location_.http ? location_.path : location_.file)).fileName();
  frame_.setWindowTitle(name + " - Vistrel");
  // A missing local file fails here, before any view is chosen; an http location is only checked
  // once it has been fetched.
  if (!location_.http && !QFileInfo(QString::fromStdString(location_.file)).isFile())
    return Fail(tr("Error loading file!"));

  const std::string& ext = location_.extension;
  if (OneOf(ext, {".htm", ".html", ".txt"})) {
    ShowHtml(location_.http ? QUrl(QString::fromStdString(location_.Url()))
                            : QUrl::fromLocalFile(QString::fromStdString(location_.file)));
  } else if (OneOf(ext, {".mht", ".mhtml"})) {
    WithFile(ext, [this](std::string path) {
      QFile file(QString::fromStdString(path));
      // A file above kMaxDocumentBytes is refused before readAll would hold all of it in memory.
      if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxDocumentBytes))
        return Fail(tr("Error loading file!"));
      const QByteArray bytes = file.readAll();
      ShowWebArchive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    });
  } else if (ext == ".pdf") {
    // A fetched PDF is read where it lies in memory: no copy on disk.
    if (!location_.http) return ShowPdf(PdfSource::Open(QString::fromStdString(location_.file)));
    Fetch([this](std::vector<uint8_t> body) { ShowPdf(PdfSource::FromBytes(std::move(body))); });
  } else if (OneOf(ext, {".djvu", ".djv"})) {
    WithFile(ext, [this](std::string path) { ShowDjvu(path); });
  } else if (OneOf(ext, {".doc", ".rtf"})) {
    WithFile(ext, [this](std::string path) { ShowWord(path); });
  } else if (location_.http) {
    const Location at = location_;
    Async<FetchResult>([at] { return HttpGet(at.host, at.port, at.HostHeader(), at.ObjectPath()); },
                       [this](FetchResult fetched) { ByContentType(std::move(fetched)); });
  } else {
    // Any other local extension is tried as a picture. An unreadable file gives a null QImage, and
    // ShowPicture fails on that.
    ShowPicture(QImage(QString::fromStdString(location_.file)));
  }
}

void CVistrelDoc::Fetch(std::function<void(std::vector<uint8_t>)> then) {
  const Location at = location_;
  Async<FetchResult>([at] { return HttpGet(at.host, at.port, at.HostHeader(), at.ObjectPath()); },
                     [this, then = std::move(then)](FetchResult fetched) {
                       // An empty body counts as failure, just like an error, and the fetch's
                       // error text is appended to the message.
                       if (!fetched.ok || fetched.body.empty())
                         return Fail(tr("Error loading file!") + " " + QString::fromStdString(fetched.error));
                       then(std::move(fetched.body));
                     });
}

void CVistrelDoc::WithFile(const std::string& extension, std::function<void(std::string)> then) {
  // For a local file, then runs at once on this thread with the file's own path.
  if (!location_.http) return then(location_.file);
  Fetch([this, extension, then = std::move(then)](std::vector<uint8_t> body) {
    // The body is written to a new temporary file that keeps the extension; an empty path means
    // the write failed.
    const std::string path = temp_.WriteNew(extension, body);
    if (path.empty()) return Fail(tr("Cannot write a temporary file."));
    then(path);
  });
}

void CVistrelDoc::ByContentType(FetchResult fetched) {
  if (!fetched.ok || fetched.body.empty())
    return Fail(tr("Error loading file!") + " " + QString::fromStdString(fetched.error));
  const std::string& type = fetched.content_type;
  // write calls Fail itself on error and returns an empty path, so callers only need to check for
  // emptiness.
  auto write = [&](const char* extension) {
    std::string path = temp_.WriteNew(extension, fetched.body);
    if (path.empty()) Fail(tr("Cannot write a temporary file."));
    return path;
  };
  if (type == "application/msword") {
    if (std::string path = write(".doc"); !path.empty()) ShowWord(path);
  } else if (type.find("application/pdf") != std::string::npos) {
    ShowPdf(PdfSource::FromBytes(std::move(fetched.body)));
  } else if (type == "image/x.djvu" || type == "image/vnd.djvu" || type == "image/x-djvu") {
    if (std::string path = write(".djvu"); !path.empty()) ShowDjvu(path);
  } else if (type.starts_with("image/")) {
    ShowPicture(QImage::fromData(fetched.body.data(), static_cast<int>(fetched.body.size())));
  } else if (type == "message/rfc822") {
    ShowWebArchive(std::move(fetched.body));
  } else {
    Fail(tr("Documents of the type %1 are not shown.").arg(QString::fromStdString(type)));
  }
}

void CVistrelDoc::ShowHtml(const QUrl& url) {
  // The browser starts with the first page it shows, not with the viewer.
  CHtmlDocView* view = frame_.HtmlView();
  // The link callback is set again on each ShowHtml, so links in whatever page the view shows come
  // back to this object.
  view->documentLinkFollowed = [this](const QUrl& link) { LinkFollowed(link); };
  // Local pages get an empty host.
  view->SetDocumentServer(location_.http ? QString::fromStdString(location_.host) : QString(),
                          location_.port);
  frame_.ShowView(view);
  if (!frame_.isVisible()) frame_.show();
  const unsigned generation = generation_;
  // loaded(true) finishes at once and loaded(false) fails. HTML has no paint wait and no fallback
  // timer.
  waiting_ = connect(view, &CHtmlDocView::loaded, this, [this, generation](bool ok) {
    if (generation != generation_) return;
    if (ok) return Finish(true);
    Fail(tr("Error loading file!"));
  });
  // Navigate comes after connect, so a loaded signal emitted during Navigate is not lost.
  view->Navigate(url);
}

void CVistrelDoc::ShowWebArchive(std::vector<uint8_t> bytes) {
  // Every archive, local or fetched, gets its line endings rewritten into a new temporary copy,
  // which the HTML view then opens.
  const std::string path = temp_.WriteNew(".mht", WithCrLf(bytes));
  if (path.empty()) return Fail(tr("Cannot write a temporary file."));
  ShowHtml(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void CVistrelDoc::ShowPdf(std::unique_ptr<PdfSource> source) {
  if (!source) return Fail(tr("The PDF document cannot be read."));
  CPagedView* view = frame_.PagedView();
  // PDF and DjVu documents share the one paged view, opened at the location's page.
  view->SetSource(std::move(source), PageIndex(location_.page));
  frame_.ShowView(view);
  WaitForPaint(view);
}

void CVistrelDoc::ShowDjvu(const std::string& path) {
  // Starting the DjVu library takes a while; a worker does it while this
  // thread goes on (a new frame is still being drawn).
  Async<std::unique_ptr<DjvuSource>>(
      [path] { return DjvuSource::Open(QString::fromStdString(path)); },
      [this](std::unique_ptr<DjvuSource> source) {
        if (!source) return Fail(tr("The DjVu document cannot be read."));
        CPagedView* view = frame_.PagedView();
        view->SetSource(std::move(source), PageIndex(location_.page));
        frame_.ShowView(view);
        WaitForPaint(view);
      });
}

void CVistrelDoc::ShowPicture(const QImage& picture) {
  if (picture.isNull()) return Fail(tr("The picture cannot be read."));
  CPictureView* view = frame_.PictureView();
  view->SetPicture(picture);
  frame_.ShowView(view);
  // The frame is resized to the picture only when it is a top-level window and not maximised.
  if (frame_.isWindow() && !frame_.isMaximized()) frame_.FitToPicture(view->ShownSize());
  WaitForPaint(view);
}

void CVistrelDoc::ShowWord(const std::string& path) {
  // An empty result means LibreOffice was not found, so the document's text is shown instead of a
  // converted PDF.
  const std::string office = FindOffice();
  if (office.empty())
    return ShowWordText(path, tr("LibreOffice is not installed, so the document's text is shown "
                                 "without its layout."));
  // Each conversion writes into a new folder, but the office profile is one fixed folder under the
  // temporary path that every conversion shares.
  const std::string out = temp_.MakeFolder();
  const std::string profile = temp_.Path() + "/office-profile";
  frame_.SetStatus(tr("Converting the document..."));
  Async<Conversion>(
      [office, path, out, profile] { return ConvertToPdf(office, path, out, profile, kConversionMs); },
      [this, path](Conversion done) {
        frame_.SetStatus(QString());
        // An empty pdf path means the conversion failed; its error goes into the notice above the
        // text.
        if (done.pdf.empty())
          return ShowWordText(path, tr("LibreOffice could not convert the document (%1), so its "
                                       "text is shown without its layout.")
                                        .arg(QString::fromStdString(done.error)));
        ShowPdf(PdfSource::Open(QString::fromStdString(done.pdf)));
      });
}

void CVistrelDoc::ShowWordText(const std::string& path, const QString& why) {
  std::string error;
  auto text = DocumentText(path, &error);
  CTextView* view = frame_.TextView();
  // When the text cannot be read either, the notice alone is shown, yet Finish(false) reports that
  // the document was not shown.
  if (!text) {
    // Never a blank window: say what is missing.
    view->SetText(why + " " + tr("The retrieval library cannot read it either: %1")
                                  .arg(QString::fromStdString(error)),
                  QString());
    frame_.ShowView(view);
    if (!frame_.isVisible()) frame_.show();
    return Finish(false);
  }
  view->SetText(why, QString::fromStdString(*text));
  frame_.ShowView(view);
  WaitForPaint(view);
}

void CVistrelDoc::Fail(const QString& why) {
  frame_.ShowView(nullptr);
  frame_.SetStatus(why);
  Finish(false);
}

void CVistrelDoc::Finish(bool shown) {
  // disconnect on an empty connection does nothing and returns false, so Finish can run with no
  // wait pending.
  disconnect(waiting_);
  paint_fallback_.stop();
  // done_ is moved out and explicitly cleared before the call. As a result done runs at most once,
  // and a done that opens again starts with an empty done_.
  if (Done done = std::move(done_)) {
    done_ = nullptr;
    done(shown);
  }
}

void CVistrelDoc::LinkFollowed(const QUrl& url) {
  // A link belongs to the server only if it uses http and has the same host and port; a URL
  // without a port counts as port 80.
  const bool on_server = location_.http && url.scheme() == "http" &&
                         url.host() == QString::fromStdString(location_.host) &&
                         url.port(80) == location_.port;
  if (on_server) {
    // The decoded URL has its token removed and goes to openInNewViewer; it is dropped if no
    // handler is set.
    if (openInNewViewer) openInNewViewer(WithoutToken(url.toString(QUrl::FullyDecoded).toStdString()));
  } else {
    // Every other link, including https and other hosts, is handed encoded to xdg-open.
    desktop::OpenWithXdgOpen(url.toString(QUrl::FullyEncoded).toStdString());
  }
}

}  // namespace qelix::viewer
