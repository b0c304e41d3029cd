/*
 * Builds the browser view on an off-the-record QWebEngine profile from three cooperating classes.
 * TokenRenewal sees every request to the configured document server. It redirects the request to
 * the path RenewedServerPath gives, unless that exact path was just issued by Navigate or by an
 * earlier redirect, in which case the request passes once. HtmlPage asks CHtmlDocView::Follow
 * which clicked links stay in the view, and turns a window a page opens into a followed link.
 * CHtmlDocView wires them together, saves pictures through a file dialog, and provides the
 * DocumentView actions and the context menu.
 */
#include "viewer/html_view.h"

#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "engine/base/tick.h"
#include "viewer/core/location.h"

namespace qelix::viewer {

namespace {

// Once 256 paths are waiting, the whole issued set is cleared before the next is added, so paths
// that were never requested cannot pile up.
constexpr int kIssuedLimit = 256;

struct CodePage {
  const char* label;
  const char* encoding;
};
// The first entry's empty encoding is passed on as "". The menu checks the entry whose encoding
// equals the current default, so "Auto" is checked while none is set.
constexpr CodePage kCodePages[] = {
    {"Auto", ""},
    {"Cyrilic Windows", "windows-1251"},
    {"Cyrilic DOS", "cp866"},
    {"Cyrilic KOI-R", "koi8-r"},
    {"Cyrilic ISO", "iso-8859-5"},
    {"Unicode (UTF-8)", "utf-8"},
};

}  // namespace

// Gives every request to the document server the token it needs. Runs on
// the user-interface thread.
class TokenRenewal final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void SetServer(const QString& host, int port) {
    host_ = host;
    port_ = port;
    // Paths issued for the previous server are dropped.
    issued_.clear();
  }
  bool OnServer(const QUrl& url) const {
    return !host_.isEmpty() && url.scheme() == "http" && url.host() == host_ &&
           url.port(80) == port_;
  }
  // A URL whose token was just made: its first request goes as it is.
  void Issued(const QUrl& url) {
    if (!OnServer(url)) return;
    if (issued_.size() >= kIssuedLimit) issued_.clear();
    // Paths are kept fully decoded, the same form interceptRequest compares.
    issued_.insert(url.path(QUrl::FullyDecoded));
  }

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!OnServer(url)) return;
    const QString path = url.path(QUrl::FullyDecoded);
    // A just-issued path is let through once and forgotten, so a later request for it is renewed.
    if (issued_.remove(path)) return;
    // When RenewedServerPath gives nothing, the request goes out unchanged.
    const auto renewed = RenewedServerPath(path.toStdString(), base::TickCount());
    if (!renewed) return;
    QUrl next = url;
    next.setPath(QString::fromStdString(*renewed), QUrl::DecodedMode);
    // The redirected request comes back through this interceptor. Marking its path issued first
    // lets it pass instead of being renewed again without end.
    Issued(next);
    info.redirect(next);
  }

 private:
  QString host_;
  int port_ = -1;
  QSet<QString> issued_;
};

// The view's page: link take-over, and windows a page opens (their first
// request is the link, which is followed as a link of this view).
class HtmlPage final : public QWebEnginePage {
 public:
  // A page made for an opened window has no parent, because it deletes itself on its first
  // navigation.
  HtmlPage(QWebEngineProfile* profile, CHtmlDocView* view, bool opened_window)
      : QWebEnginePage(profile, opened_window ? nullptr : view),
        view_(view),
        opened_window_(opened_window) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (opened_window_) {
      // The window's first navigation carries the link. The page schedules its own deletion, and
      // the link loads in the view only when Follow keeps it there. The window's own navigation is
      // always refused.
      deleteLater();
      if (view_->Follow(url)) view_->load(url);
      return false;
    }
    // Only clicked links in the main frame are checked; every other navigation goes ahead.
    if (type != NavigationTypeLinkClicked || !isMainFrame) return true;
    return view_->Follow(url);
  }
  QWebEnginePage* createWindow(WebWindowType) override {
    return new HtmlPage(profile(), view_, true);
  }

 private:
  CHtmlDocView* view_;
  bool opened_window_;
};

CHtmlDocView::CHtmlDocView(QWidget* parent) : QWebEngineView(parent) {
  profile_ = new QWebEngineProfile(this);  // off the record
  renewal_ = new TokenRenewal(this);
  profile_->setUrlRequestInterceptor(renewal_);
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  connect(profile_, &QWebEngineProfile::downloadRequested, this,
          [this](QWebEngineDownloadRequest* download) {
            // A canceled dialog cancels the download. Otherwise the chosen path is split into the
            // download's directory and file name.
            const QString path = QFileDialog::getSaveFileName(
                this, tr("Save picture as..."), download->downloadFileName());
            if (path.isEmpty()) {
              download->cancel();
              return;
            }
            const QFileInfo target(path);
            download->setDownloadDirectory(target.absolutePath());
            download->setDownloadFileName(target.fileName());
            download->accept();
          });
  setPage(new HtmlPage(profile_, this, false));
  connect(this, &QWebEngineView::loadFinished, this, &CHtmlDocView::loaded);
}

CHtmlDocView::~CHtmlDocView() {
  // The page goes before its profile.
  delete page();
}

void CHtmlDocView::SetDocumentServer(const QString& host, int port) {
  renewal_->SetServer(host, port);
}

void CHtmlDocView::Navigate(const QUrl& url) {
  // The path is marked issued before loading, so its first request keeps the token the URL already
  // has.
  renewal_->Issued(url);
  load(url);
}

void CHtmlDocView::SetCodePage(const QString& name) {
  settings()->setDefaultTextEncoding(name);
  // Reloading applies the new default encoding to the page already shown.
  page()->triggerAction(QWebEnginePage::Reload);
}

bool CHtmlDocView::Follow(const QUrl& url) {
  // true keeps the link in the view. Otherwise the callback, when set, receives it, and false
  // stops the navigation.
  if (NavigatesInPlace(url.toString(QUrl::FullyEncoded).toStdString())) return true;
  if (documentLinkFollowed) documentLinkFollowed(url);
  return false;
}

void CHtmlDocView::Copy() { page()->triggerAction(QWebEnginePage::Copy); }

bool CHtmlDocView::SelectAll() {
  page()->triggerAction(QWebEnginePage::SelectAll);
  return true;
}

void CHtmlDocView::Print(QPrinter* printer) {
  // QWebEngineView::print returns before printing ends. A local event loop runs until
  // printFinished, so the caller's printer stays in use only while this call lasts.
  QEventLoop wait;
  connect(this, &QWebEngineView::printFinished, &wait, &QEventLoop::quit);
  print(printer);
  wait.exec();
}

void CHtmlDocView::Clear() {
  page()->triggerAction(QWebEnginePage::Stop);
  // Stopping first ends any load in progress before empty HTML replaces the document.
  setHtml(QString());
}

void CHtmlDocView::contextMenuEvent(QContextMenuEvent* event) {
  // When no request is available, the general menu is shown.
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  QMenu menu(this);
  if (request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
    menu.addAction(tr("Copy picture"), this,
                   [this] { page()->triggerAction(QWebEnginePage::CopyImageToClipboard); });
    menu.addAction(tr("Save picture as..."), this,
                   [this] { page()->triggerAction(QWebEnginePage::DownloadImageToDisk); });
  } else {
    menu.addAction(tr("Select All"), this, [this] { SelectAll(); });
    menu.addAction(tr("Copy"), this, [this] { Copy(); });
    QMenu* codes = menu.addMenu(tr("Code page"));
    const QString current = settings()->defaultTextEncoding();
    for (const CodePage& code : kCodePages) {
      // The CodePage is captured by value; its two pointers refer to string literals.
      QAction* action = codes->addAction(code.label, this, [this, code] { SetCodePage(code.encoding); });
      action->setCheckable(true);
      action->setChecked(current == code.encoding);
    }
  }
  menu.exec(event->globalPos());
}

}  // namespace qelix::viewer
