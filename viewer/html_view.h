// CHtmlDocView: the browser view of HTML pages, text files and web
// archives.
//
// Every request the browser makes to the document server gets a fresh
// token when its own is stale, or when it asks for a document (the server
// serves a document path once). A followed link to a page (".html",
// ".htm", ".mhtml", ".mht", no extension, "javascript:") opens here; a
// link to anything else is handed to `documentLinkFollowed` and the
// browser stays where it is. The context menu offers "Copy picture" and
// "Save picture as..." over a picture, elsewhere "Select All", "Copy" and
// the "Code page" the page is read in. The view keeps its own private
// browser profile: nothing it loads is stored on disk.
#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEngineView>
#include <functional>

#include "viewer/document_view.h"

class QWebEngineProfile;

namespace qelix::viewer {

class TokenRenewal;

class CHtmlDocView final : public QWebEngineView, public DocumentView {
  Q_OBJECT

 public:
  explicit CHtmlDocView(QWidget* parent = nullptr);
  ~CHtmlDocView() override;

  // The document server whose URLs carry tokens ("" when none).
  void SetDocumentServer(const QString& host, int port);
  // Loads `url` (its token fresh); loaded(ok) follows.
  void Navigate(const QUrl& url);
  // The code page pages without one of their own are read in; "" is the
  // browser's own guess.
  void SetCodePage(const QString& name);

  QWidget* Widget() override { return this; }
  void Copy() override;
  bool SelectAll() override;
  void Print(QPrinter* printer) override;
  void Clear() override;

  // Called with a followed link that is not a page.
  std::function<void(const QUrl&)> documentLinkFollowed;

 signals:
  void loaded(bool ok);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class HtmlPage;
  // Whether a followed link stays in this view; takes it over when not.
  bool Follow(const QUrl& url);

  QWebEngineProfile* profile_;
  TokenRenewal* renewal_;
};

}  // namespace qelix::viewer
