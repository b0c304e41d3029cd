// CMainFrame: vistrel's one frame window. Its tool bar has the HTML view's
// history ("Prev", "Next", "Refresh", "Stop"), "Copy", "Select All",
// "Print" and "About", and for paged documents the page number, the page
// before and after, and the zoom. The views live in one stack; the frame
// shows one of them, or none.
#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QToolBar;

namespace qelix::viewer {

class CHtmlDocView;
class CPagedView;
class CPictureView;
class CTextView;
class DocumentView;

class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Views are made on first use and kept.
  CHtmlDocView* HtmlView();
  CPagedView* PagedView();
  CPictureView* PictureView();
  CTextView* TextView();

  // Makes `view` the one shown (nullptr: none), the others cleared.
  void ShowView(DocumentView* view);
  DocumentView* current() const { return current_; }
  // Sizes the frame for a picture of `shown` pixels: the picture, the
  // frame's own parts and half a scroll bar, at least 200 x 100, within
  // the screen.
  void FitToPicture(QSize shown);
  void SetStatus(const QString& text);

 private:
  void UpdateActions();
  void PrintCurrent();
  void About();
  QAction* AddAction(const QString& text, QKeySequence shortcut, int icon);

  QStackedWidget* stack_;
  QWidget* empty_;
  QToolBar* tools_;
  QAction* back_;
  QAction* forward_;
  QAction* refresh_;
  QAction* stop_;
  QAction* copy_;
  QAction* select_all_;
  QAction* print_;
  QList<QAction*> page_actions_;  // shown with paged documents only
  QSpinBox* page_;
  QLabel* page_count_;
  DocumentView* current_ = nullptr;
  CHtmlDocView* html_ = nullptr;
  CPagedView* paged_ = nullptr;
  CPictureView* picture_ = nullptr;
  CTextView* text_ = nullptr;
};

}  // namespace qelix::viewer
