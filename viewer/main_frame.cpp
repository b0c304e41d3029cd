/*
 * Builds the viewer window: a stack of document views under one tool bar, with a status bar. The
 * HtmlView, PagedView, PictureView and TextView getters each create their view on first use and
 * add it to the stack. ShowView clears every other view that exists, makes the chosen one current
 * and brings the page tools into step with it. The Copy, Select All and Print actions go through
 * the current DocumentView. The browser and page actions reach html_ and paged_ directly, and
 * UpdateActions enables or shows them only while that view is current.
 */
#include "viewer/main_frame.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <algorithm>

#include "viewer/html_view.h"
#include "viewer/paged_view.h"
#include "viewer/picture_view.h"
#include "viewer/text_view.h"

namespace qelix::viewer {

namespace {

// Passed to AddAction for an action shown with text and no icon.
constexpr int kNoIcon = -1;

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Vistrel");
  resize(900, 700);
  // The browser draws through OpenGL; a window that gains such a child
  // later is made anew under another id, which would cut it loose from a
  // program that holds it (GetWindowHandle; only X11 lets one). This
  // hidden child makes the window of that kind from the start.
  if (QGuiApplication::platformName() == "xcb") (new QOpenGLWidget(this))->hide();
  stack_ = new QStackedWidget(this);
  // The empty widget is shown while no view is current.
  empty_ = new QWidget(stack_);
  stack_->addWidget(empty_);
  setCentralWidget(stack_);

  tools_ = addToolBar(tr("Tools"));
  tools_->setIconSize(QSize(24, 24));
  tools_->setMovable(false);
  tools_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_ = AddAction(tr("Prev"), QKeySequence::Back, QStyle::SP_ArrowBack);
  forward_ = AddAction(tr("Next"), QKeySequence::Forward, QStyle::SP_ArrowForward);
  refresh_ = AddAction(tr("Refresh"), QKeySequence::Refresh, QStyle::SP_BrowserReload);
  stop_ = AddAction(tr("Stop"), QKeySequence(Qt::Key_Escape), QStyle::SP_BrowserStop);
  tools_->addSeparator();
  copy_ = AddAction(tr("&Copy"), QKeySequence::Copy, kNoIcon);
  select_all_ = AddAction(tr("Select All"), QKeySequence::SelectAll, kNoIcon);
  tools_->addSeparator();
  print_ = AddAction(tr("Print"), QKeySequence::Print, kNoIcon);
  QAction* about = AddAction(tr("About"), QKeySequence(), QStyle::SP_MessageBoxInformation);

  // These browser actions use html_ directly. UpdateActions enables them only while the browser
  // view is current.
  connect(back_, &QAction::triggered, this, [this] { html_->page()->triggerAction(QWebEnginePage::Back); });
  connect(forward_, &QAction::triggered, this,
          [this] { html_->page()->triggerAction(QWebEnginePage::Forward); });
  connect(refresh_, &QAction::triggered, this,
          [this] { html_->page()->triggerAction(QWebEnginePage::Reload); });
  connect(stop_, &QAction::triggered, this, [this] { html_->page()->triggerAction(QWebEnginePage::Stop); });
  connect(copy_, &QAction::triggered, this, [this] {
    if (current_) current_->Copy();
  });
  connect(select_all_, &QAction::triggered, this, [this] {
    if (current_) current_->SelectAll();
  });
  connect(print_, &QAction::triggered, this, &CMainFrame::PrintCurrent);
  connect(about, &QAction::triggered, this, &CMainFrame::About);

  // Pages of PDF and DjVu documents.
  page_actions_.append(tools_->addSeparator());
  QAction* previous_page = AddAction(tr("Previous page"), QKeySequence(), QStyle::SP_ArrowUp);
  page_ = new QSpinBox(tools_);
  page_->setMinimum(1);
  page_->setKeyboardTracking(false);
  // Adding the spin box and label as widget actions lets them be hidden like the buttons.
  page_actions_.append(tools_->addWidget(page_));
  page_count_ = new QLabel(tools_);
  page_actions_.append(tools_->addWidget(page_count_));
  QAction* next_page = AddAction(tr("Next page"), QKeySequence(), QStyle::SP_ArrowDown);
  QAction* zoom_out = AddAction(tr("Zoom out"), QKeySequence::ZoomOut, kNoIcon);
  QAction* zoom_in = AddAction(tr("Zoom in"), QKeySequence::ZoomIn, kNoIcon);
  QAction* fit = AddAction(tr("Fit width"), QKeySequence(), kNoIcon);
  // The zoom buttons show a minus sign and a plus as their text.
  zoom_out->setIconText(QString::fromUtf8("\u2212"));
  zoom_in->setIconText("+");
  page_actions_.append({previous_page, next_page, zoom_out, zoom_in, fit});
  // The page tools keep the tool bar short: pictures and signs, names as tips.
  for (QAction* action : {previous_page, next_page})
    if (auto* button = qobject_cast<QToolButton*>(tools_->widgetForAction(action)))
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The paged view counts pages from 0, while the spin box shows them from 1.
  connect(previous_page, &QAction::triggered, this, [this] { paged_->GoToPage(paged_->currentPage() - 1); });
  connect(next_page, &QAction::triggered, this, [this] { paged_->GoToPage(paged_->currentPage() + 1); });
  // The two zoom factors are inverses: 0.8 × 1.25 = 1, so zooming out and then in restores the
  // scale.
  connect(zoom_out, &QAction::triggered, this, [this] { paged_->ZoomBy(0.8); });
  connect(zoom_in, &QAction::triggered, this, [this] { paged_->ZoomBy(1.25); });
  connect(fit, &QAction::triggered, this, [this] { paged_->FitWidth(); });
  connect(page_, &QSpinBox::valueChanged, this, [this](int value) {
    // The spin box exists before any paged view, hence the check on paged_. The equality test
    // skips a GoToPage to the page already shown.
    if (paged_ && paged_->currentPage() != value - 1) paged_->GoToPage(value - 1);
  });

  // Calling statusBar() creates the status bar, so it is there from the start.
  statusBar();
  // With no current view, the document actions start disabled and the page tools hidden.
  UpdateActions();
}

CMainFrame::~CMainFrame() {
  // The browser's page tells of changes while it goes; nobody here listens
  // any more.
  if (html_) {
    // Disconnecting both the page and the view keeps their late signals from running UpdateActions
    // on a frame being destroyed.
    html_->page()->disconnect(this);
    html_->disconnect(this);
  }
  if (paged_) paged_->disconnect(this);
}

QAction* CMainFrame::AddAction(const QString& text, QKeySequence shortcut, int icon) {
  QAction* action = icon == kNoIcon
                        ? tools_->addAction(text)
                        : tools_->addAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)), text);
  action->setShortcut(shortcut);
  return action;
}

CHtmlDocView* CMainFrame::HtmlView() {
  if (!html_) {
    html_ = new CHtmlDocView(stack_);
    stack_->addWidget(html_);
    // Loading and URL changes refresh Prev and Next as the browser history changes.
    connect(html_->page(), &QWebEnginePage::loadingChanged, this, [this] { UpdateActions(); });
    connect(html_, &QWebEngineView::urlChanged, this, [this] { UpdateActions(); });
  }
  return html_;
}

CPagedView* CMainFrame::PagedView() {
  if (!paged_) {
    paged_ = new CPagedView(stack_);
    stack_->addWidget(paged_);
    connect(paged_, &CPagedView::currentPageChanged, this, [this](int page) {
      // Blocking the spin box's signals keeps this value from going back to GoToPage.
      const QSignalBlocker quiet(page_);
      page_->setValue(page + 1);
    });
  }
  return paged_;
}

CPictureView* CMainFrame::PictureView() {
  if (!picture_) {
    picture_ = new CPictureView(stack_);
    stack_->addWidget(picture_);
  }
  return picture_;
}

CTextView* CMainFrame::TextView() {
  if (!text_) {
    text_ = new CTextView(stack_);
    stack_->addWidget(text_);
  }
  return text_;
}

void CMainFrame::ShowView(DocumentView* view) {
  // The view being shown is not cleared. A null view clears every existing view and shows the
  // empty widget.
  for (DocumentView* other : std::initializer_list<DocumentView*>{html_, paged_, picture_, text_})
    if (other && other != view) other->Clear();
  current_ = view;
  stack_->setCurrentWidget(view ? view->Widget() : empty_);
  if (view == paged_ && paged_) {
    const QSignalBlocker quiet(page_);
    // max(1, …) keeps the spin box range valid when there are no pages. For 12 pages, the range is
    // 1–12 and the label reads " / 12 ".
    page_->setMaximum(std::max(1, paged_->pageCount()));
    page_->setValue(paged_->currentPage() + 1);
    page_count_->setText(QString(" / %1 ").arg(paged_->pageCount()));
  }
  UpdateActions();
}

void CMainFrame::UpdateActions() {
  const bool html = current_ && current_ == html_;
  back_->setEnabled(html && html_->history()->canGoBack());
  forward_->setEnabled(html && html_->history()->canGoForward());
  refresh_->setEnabled(html);
  stop_->setEnabled(html);
  copy_->setEnabled(current_ != nullptr);
  // Select All is enabled only for the browser and text views.
  select_all_->setEnabled(current_ && (current_ == html_ || current_ == text_));
  print_->setEnabled(current_ != nullptr);
  const bool paged = current_ && current_ == paged_;
  // The page tools, including the spin box and the count label, are visible only while the paged
  // view is current.
  for (QAction* action : page_actions_) action->setVisible(paged);
}

void CMainFrame::FitToPicture(QSize shown) {
  // The window frame's size (title bar and borders) is the frame geometry minus the client
  // geometry.
  const QSize chrome = frameGeometry().size() - geometry().size();
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent) / 2;
  // The height taken by the tool bar and status bar is the window height minus the central
  // widget's height.
  const int bars = height() - centralWidget()->height();
  // The shown picture size grows by half a scroll bar width each way, plus the bars in height. For
  // example, 800×600 shown, with a 16-pixel scroll bar and 60 pixels of bars, gives 808×668. That
  // is then held between 200×100 and the screen's free area less the frame.
  QSize wanted(shown.width() + scroll, shown.height() + bars + scroll);
  wanted = wanted.expandedTo(QSize(200, 100));
  if (const QScreen* screen = this->screen())
    wanted = wanted.boundedTo(screen->availableGeometry().size() - chrome);
  resize(wanted);
}

void CMainFrame::SetStatus(const QString& text) { statusBar()->showMessage(text); }

void CMainFrame::PrintCurrent() {
  if (!current_) return;
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // The printer lives in this call. It is handed to the current view only when the dialog is
  // accepted.
  if (dialog.exec() == QDialog::Accepted) current_->Print(&printer);
}

void CMainFrame::About() {
  QMessageBox::about(this, tr("About Vistrel"),
                     tr("Vistrel: the QELIX document viewer.\n"
                        "Shows documents stored in QELIX databases and files on disk."));
}

}  // namespace qelix::viewer
