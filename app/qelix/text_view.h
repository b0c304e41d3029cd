// CTextView: the found document as one continuous text that grows page by
// page in both directions as the user scrolls. Pages come from a fetch
// function lazily; only a window of pages round the visible part is kept,
// so a long document never sits in memory whole. The page at the top of
// the window is reported; the view's own scroll bar counts pages.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QTextBrowser>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>

class QScrollBar;

namespace qelix::app {

class TextView : public QWidget {
  Q_OBJECT

 public:
  // The text of page `page`; an empty text: there is no such page.
  using PageFetch = std::function<QString(uint32_t page)>;
  // Picture k of the current document, or a null image.
  using PictureFetch = std::function<QImage(int k)>;

  // Pages kept loaded at most; beyond them the far end is dropped.
  static constexpr int kMaxLoadedPages = 12;

  explicit TextView(QWidget* parent = nullptr);

  void SetFetch(PageFetch pages, PictureFetch pictures);
  // Shows the document whose pages start at `first_page` (its header
  // page) with `text_pages` pages of text, loaded round `page`.
  void SetDocument(uint32_t page, uint32_t first_page, int text_pages);
  void Clear();
  bool has_document() const { return has_document_; }

  void SetCrMode(int mode);
  void SetPictureMode(int mode);
  void SetViewFont(const QFont& font);
  void SetMarkColor(const QColor& color);
  void SetMarkWords(const QString& words);
  int cr_mode() const { return cr_mode_; }
  int picture_mode() const { return picture_mode_; }
  QColor mark_color() const { return mark_color_; }

  // The page whose text is at the top of the window.
  uint32_t PageAtTop() const;
  int loaded_pages() const { return static_cast<int>(loaded_.size()); }
  QTextBrowser* editor() const { return editor_; }
  QScrollBar* page_bar() const { return page_bar_; }
  // Extra actions shown in the context menu (the "&Documents" commands).
  void SetContextActions(const QList<QAction*>& actions) { context_actions_ = actions; }

 signals:
  void TopPageChanged(uint32_t page);
  void InsertInRequest(const QString& text);
  void PictureClicked(int number);

 private:
  struct LoadedPage {
    uint32_t page;
    int offset;  // of its text in the document
    int length;
  };

  bool LoadForward();
  bool LoadBackward();
  void DropFirst();
  void DropLast();
  // Inserts one page at `position` with its marks, links and pictures; answers its length.
  int InsertPage(int position, const QString& page);
  void Fill();
  void Reload();
  void ReportTop();
  void OnPageBarAction(int action);
  void ShowContextMenu(const QPoint& at);
  void OnAnchor(const QUrl& url);
  // Scrolls so that document position `position` is `pixels` below the top.
  void KeepAt(int position, int pixels);
  // The document y of `position`, and a complete layout.
  qreal YOf(int position) const;
  void LayOutAll();
  int PositionAtTop() const;
  QPoint TopProbe() const;

  QTextBrowser* editor_;
  QScrollBar* page_bar_;
  PageFetch fetch_page_;
  PictureFetch fetch_picture_;
  std::deque<LoadedPage> loaded_;
  bool has_document_ = false;
  bool at_start_ = false, at_end_ = false;
  bool filling_ = false;
  uint32_t first_page_ = 0;
  int text_pages_ = 0;
  uint32_t reported_top_ = UINT32_MAX;
  int cr_mode_ = 0;
  int picture_mode_ = 1;
  QColor mark_color_ = Qt::red;
  QString mark_words_;
  QList<QAction*> context_actions_;
};

}  // namespace qelix::app
