/*
 * Shows one document as a single scrolling text built from pages fetched on demand. `loaded_`
 * lists the pages present in the editor in order, each with its character offset and length, and
 * every insert or removal at the front shifts the later offsets. `Fill` runs on every scroll value
 * or range change: it loads pages ahead and behind as the view nears either end, drops far pages
 * once more than kMaxLoadedPages are held, and uses `KeepAt` to keep the visible text still.
 * `filling_` blocks re-entry, because the inserts themselves change the scroll range and fire the
 * same signals. `ReportTop` then maps the top line to a page for the page bar and the
 * `TopPageChanged` signal.
 */
#include "app/qelix/text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "app/qelix/page_text.h"
#include "app/qelix/strings.h"

namespace qelix::app {

namespace {

// Caps one `Fill` pass, so a fetch that keeps returning text cannot loop without end.
constexpr int kMaxFillSteps = 64;
const QString kPictureScheme = QStringLiteral("pic");

// Pictures are addressed as `pic:<number>`, so picture 7 becomes `pic:7`; `OnAnchor` reads the
// number back from the path.
QUrl PictureUrl(int k) { return QUrl(kPictureScheme + QStringLiteral(":") + QString::number(k)); }

// The picture shown where one cannot be read or drawn.
QImage MissingPicture() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::gray, 2));
  p.drawRect(1, 1, 30, 30);
  p.drawLine(4, 4, 28, 28);
  p.drawLine(28, 4, 4, 28);
  return image;
}

}  // namespace

TextView::TextView(QWidget* parent) : QWidget(parent) {
  editor_ = new QTextBrowser(this);
  editor_->setOpenLinks(false);
  editor_->setUndoRedoEnabled(false);
  // The editor's own bar is hidden; the page bar shown beside it counts pages instead of pixels.
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);
  page_bar_ = new QScrollBar(Qt::Vertical, this);
  // Holds a one-page range and stays hidden until `SetDocument` knows how many text pages there
  // are.
  page_bar_->setRange(1, 1);
  page_bar_->setPageStep(1);
  page_bar_->hide();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(editor_, 1);
  layout->addWidget(page_bar_);

  // A scroll may bring either end into reach and may change the page at the top, so both steps run
  // on each move.
  connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    Fill();
    ReportTop();
  });
  // Resizes and relayouts change the scroll range without moving the value, and they can still
  // leave too little text loaded.
  connect(editor_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { Fill(); });
  connect(page_bar_, &QScrollBar::actionTriggered, this, &TextView::OnPageBarAction);
  connect(page_bar_, &QScrollBar::sliderReleased, this, [this] {
    // Dragging the page bar only jumps on release: the whole document is rebuilt around the chosen
    // page, counted from `first_page_`.
    if (has_document_) SetDocument(first_page_ + static_cast<uint32_t>(page_bar_->value()), first_page_, text_pages_);
  });
  connect(editor_, &QWidget::customContextMenuRequested, this, &TextView::ShowContextMenu);
  connect(editor_, &QTextBrowser::anchorClicked, this, &TextView::OnAnchor);
}

void TextView::SetFetch(PageFetch pages, PictureFetch pictures) {
  fetch_page_ = std::move(pages);
  fetch_picture_ = std::move(pictures);
}

void TextView::Clear() {
  editor_->clear();
  loaded_.clear();
  has_document_ = false;
  at_start_ = at_end_ = false;
  text_pages_ = 0;
  reported_top_ = UINT32_MAX;
  page_bar_->hide();
}

void TextView::SetDocument(uint32_t page, uint32_t first_page, int text_pages) {
  // Set while clearing, so scroll signals raised by `clear` do not run `Fill` against the old
  // `loaded_`.
  filling_ = true;
  editor_->clear();
  editor_->document()->setDefaultFont(editor_->font());
  loaded_.clear();
  has_document_ = true;
  at_start_ = at_end_ = false;
  first_page_ = first_page;
  text_pages_ = text_pages;
  reported_top_ = UINT32_MAX;
  page_bar_->setRange(1, std::max(1, text_pages));
  page_bar_->setVisible(text_pages > 0);

  // The page itself first, then one before it, with the page at the top.
  const uint32_t anchor = page;
  const QString text = fetch_page_ ? fetch_page_(anchor) : QString();
  if (text.isEmpty()) {
    // An empty anchor page leaves `loaded_` empty, so `Fill` and `ReportTop` do nothing until the
    // next document.
    at_end_ = true;
  } else {
    const int length = InsertPage(0, text);
    loaded_.push_back({anchor, 0, length});
  }
  filling_ = false;
  // Load round the page first (so that a short last page can still come
  // to the top), then bring the page to the top.
  Fill();
  // The earlier `Fill` may have put pages before the anchor, so its offset is looked up again
  // before scrolling it to the top.
  for (const LoadedPage& p : loaded_) {
    if (p.page == anchor) KeepAt(p.offset, 0);
  }
  Fill();
  ReportTop();
}

int TextView::InsertPage(int position, const QString& page) {
  // Marks get bold type in `mark_color_`, links take their target from their own text, and
  // pictures become either embedded images or `pic:` links.
  const PageText t = TransformPage(page, cr_mode_, picture_mode_, mark_words_);
  QTextCursor cursor(editor_->document());
  cursor.setPosition(position);
  cursor.insertText(t.text, QTextCharFormat());

  QTextCharFormat mark;
  mark.setFontWeight(QFont::Bold);
  mark.setForeground(mark_color_);
  for (const MarkRange& m : t.marks) {
    cursor.setPosition(position + m.offset);
    cursor.setPosition(position + m.offset + m.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(mark);
  }
  for (const MarkRange& l : t.links) {
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(t.text.mid(l.offset, l.length));
    link.setFontUnderline(true);
    link.setForeground(editor_->palette().link());
    cursor.setPosition(position + l.offset);
    cursor.setPosition(position + l.offset + l.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(link);
  }
  for (const PictureRef& ref : t.pictures) {
    cursor.setPosition(position + ref.offset);
    cursor.setPosition(position + ref.offset + ref.length, QTextCursor::KeepAnchor);
    const QUrl url = PictureUrl(ref.number);
    // In picture mode 2 the picture is fetched, scaled and placed inline; a null image or an empty
    // size shows `MissingPicture` instead.
    if (picture_mode_ == 2) {
      QImage image = fetch_picture_ ? fetch_picture_(ref.number) : QImage();
      const QSize size = image.isNull() ? QSize() : EmbeddedPictureSize(image.size());
      image = size.isEmpty() ? MissingPicture() : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      editor_->document()->addResource(QTextDocument::ImageResource, url, image);
      QTextImageFormat format;
      format.setName(url.toString());
      format.setAnchor(true);
      format.setAnchorHref(url.toString());
      cursor.insertImage(format);  // replaces the one placeholder character
    } else {
      QTextCharFormat link;
      link.setAnchor(true);
      link.setAnchorHref(url.toString());
      link.setFontUnderline(true);
      link.setForeground(editor_->palette().link());
      cursor.mergeCharFormat(link);
    }
  }
  // The length is that of the transformed text, which is the unit that `loaded_` offsets are
  // counted in.
  return static_cast<int>(t.text.size());
}

bool TextView::LoadForward() {
  if (at_end_ || loaded_.empty()) return false;
  // Pages are numbered consecutively, so the next page is the last loaded one plus one.
  const uint32_t page = loaded_.back().page + 1;
  const QString text = fetch_page_ ? fetch_page_(page) : QString();
  if (text.isEmpty()) {
    at_end_ = true;
    // Empty lines below the last page, so that it can scroll to the top.
    const int lines = editor_->viewport()->height() / std::max(1, editor_->fontMetrics().lineSpacing());
    QTextCursor cursor(editor_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(std::max(1, lines), u'\n'), QTextCharFormat());
    return false;
  }
  // New text goes straight after the last page, before the padding that follows it.
  const int offset = loaded_.back().offset + loaded_.back().length;
  loaded_.push_back({page, offset, InsertPage(offset, text)});
  return true;
}

bool TextView::LoadBackward() {
  if (at_start_ || loaded_.empty()) return false;
  // Page 0 has nothing before it, so no fetch is made.
  if (loaded_.front().page == 0) {
    at_start_ = true;
    return false;
  }
  const uint32_t page = loaded_.front().page - 1;
  const QString text = fetch_page_ ? fetch_page_(page) : QString();
  if (text.isEmpty()) {
    at_start_ = true;
    return false;
  }
  const int length = InsertPage(0, text);
  // Every existing page moves down by the inserted length; for example, with pages at 0 and 100,
  // inserting 50 characters puts them at 50 and 150.
  for (LoadedPage& p : loaded_) p.offset += length;
  loaded_.push_front({page, 0, length});
  return true;
}

void TextView::DropFirst() {
  const int length = loaded_.front().length;
  QTextCursor cursor(editor_->document());
  cursor.setPosition(0);
  cursor.setPosition(length, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  loaded_.pop_front();
  for (LoadedPage& p : loaded_) p.offset -= length;
  // The dropped page can be loaded again later.
  at_start_ = false;
}

void TextView::DropLast() {
  const LoadedPage last = loaded_.back();
  QTextCursor cursor(editor_->document());
  cursor.setPosition(last.offset);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  // Deleting to the end also removes the padding lines, and clearing `at_end_` lets `LoadForward`
  // fetch that page and pad again later.
  loaded_.pop_back();  // with the empty lines after it
  at_end_ = false;
}

// The top line is probed half a line down: at the very edge the hit test
// may still answer the line above.
QPoint TextView::TopProbe() const { return QPoint(1, editor_->fontMetrics().lineSpacing() / 2); }

int TextView::PositionAtTop() const { return editor_->cursorForPosition(TopProbe()).position(); }

qreal TextView::YOf(int position) const {
  QTextDocument* doc = editor_->document();
  // The y is the block's top plus the top of the line inside the block that holds `position`; it
  // is 0 when no block holds the position.
  const QTextBlock block = doc->findBlock(position);
  if (!block.isValid()) return 0;
  // Asking for a block's box lays the document out up to that block.
  qreal y = doc->documentLayout()->blockBoundingRect(block).top();
  if (QTextLayout* layout = block.layout()) {
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (line.isValid()) y += line.y();
  }
  return y;
}

void TextView::LayOutAll() {
  QTextDocument* doc = editor_->document();
  doc->documentLayout()->blockBoundingRect(doc->lastBlock());
}

void TextView::KeepAt(int position, int pixels) {
  const qreal y = YOf(position);
  // `y` is measured before the layout is completed, so its value does not depend on how far the
  // layout had got.
  LayOutAll();  // the scroll range must be complete before the value is set
  editor_->verticalScrollBar()->setValue(static_cast<int>(y) - pixels);
}

void TextView::Fill() {
  if (filling_ || !has_document_ || loaded_.empty()) return;
  filling_ = true;
  QScrollBar* bar = editor_->verticalScrollBar();
  const int height = std::max(1, editor_->viewport()->height());
  for (int step = 0; step < kMaxFillSteps; ++step) {
    // Forward loading wins while less than two viewport heights of text remain below the view.
    if (!at_end_ && bar->maximum() - bar->value() < 2 * height) {
      LoadForward();
      LayOutAll();
      continue;
    }
    if (!at_start_ && bar->value() < height) {
      const int top = PositionAtTop();
      const int below = static_cast<int>(YOf(top)) - bar->value();
      // `top` was a position in the old text; the new front page is `loaded_[1].offset` long, so
      // top 30 after a 50-character insert becomes 80, and the line stays `below` pixels down.
      if (LoadBackward()) KeepAt(top + loaded_[1].offset, below);
      continue;
    }
    // Beyond the page limit, pages far from the window go; the margins
    // keep a dropped page from being loaded again at once.
    if (static_cast<int>(loaded_.size()) > kMaxLoadedPages) {
      // A page is dropped only when it lies more than 3 or 4 heights away, beyond the 1 and 2
      // heights that trigger loading, so the two steps do not undo each other.
      if (YOf(loaded_[1].offset) < bar->value() - 3 * height) {
        const int top = PositionAtTop();
        const int below = static_cast<int>(YOf(top)) - bar->value();
        const int length = loaded_.front().length;
        DropFirst();
        // Removing the front shifts every position back by its length, so the old top is found at
        // `top - length`.
        KeepAt(top - length, below);
        continue;
      }
      if (YOf(loaded_.back().offset) > bar->value() + 4 * height) {
        DropLast();
        LayOutAll();
        continue;
      }
    }
    break;
  }
  filling_ = false;
}

uint32_t TextView::PageAtTop() const {
  if (loaded_.empty()) return 0;
  // Pages need not start on a line of their own: a page that starts on
  // the top line is the page at the top.
  QTextCursor line = editor_->cursorForPosition(TopProbe());
  line.movePosition(QTextCursor::EndOfLine);
  // Takes the last character of the top line; for example, with pages at offsets 0 and 120 and a
  // top line ending at 140, top is 139 and the page at 120 wins.
  const int top = line.position() - 1;
  uint32_t page = loaded_.front().page;
  for (const LoadedPage& p : loaded_) {
    if (p.offset > top) break;
    page = p.page;
  }
  return page;
}

void TextView::ReportTop() {
  if (!has_document_ || loaded_.empty() || filling_) return;
  const uint32_t top = PageAtTop();
  // The blocker keeps this programmatic move from reaching the page bar's own handlers; the value
  // counts from `first_page_` and never goes below 0.
  const QSignalBlocker quiet(page_bar_);
  page_bar_->setValue(static_cast<int>(top - std::min(top, first_page_)));
  // `reported_top_` starts at UINT32_MAX after each `SetDocument` or `Clear`, so the first top
  // page is always emitted.
  if (top == reported_top_) return;
  reported_top_ = top;
  emit TopPageChanged(top);
}

void TextView::OnPageBarAction(int action) {
  QScrollBar* bar = editor_->verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
      // The page bar's arrows and page clicks are undone on the page bar itself and applied to the
      // text scroll bar instead; `ReportTop` then moves the page bar to the page that ends up at
      // the top.
      page_bar_->setSliderPosition(page_bar_->value());
      bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
      break;
    default:
      break;
  }
}

void TextView::Reload() {
  // The rebuild around the current top page applies the changed mode, font or colour to every
  // loaded page.
  if (has_document_) SetDocument(PageAtTop(), first_page_, text_pages_);
}

void TextView::SetCrMode(int mode) {
  cr_mode_ = mode;
  Reload();
}

void TextView::SetPictureMode(int mode) {
  picture_mode_ = mode;
  Reload();
}

void TextView::SetViewFont(const QFont& font) {
  editor_->setFont(font);
  Reload();
}

void TextView::SetMarkColor(const QColor& color) {
  mark_color_ = color;
  Reload();
}

void TextView::SetMarkWords(const QString& words) { mark_words_ = words; }

void TextView::ShowContextMenu(const QPoint& at) {
  QMenu menu(this);
  menu.addAction(Str(kStrSelectAll), editor_, &QTextEdit::selectAll);
  QAction* copy = menu.addAction(Str(kStrCopyText), editor_, &QTextEdit::copy);
  // Copy and insert only make sense with a selection, so both are disabled without one.
  copy->setEnabled(editor_->textCursor().hasSelection());
  QAction* insert = menu.addAction(Str(kStrInsertInRequest), this, [this] {
    emit InsertInRequest(editor_->textCursor().selectedText());
  });
  insert->setEnabled(editor_->textCursor().hasSelection());
  // The documents submenu appears only when actions were supplied and a document is shown.
  if (!context_actions_.isEmpty() && has_document_) {
    QMenu* documents = menu.addMenu(Str(kStrDocumentsMenu));
    documents->addActions(context_actions_);
  }
  menu.exec(editor_->mapToGlobal(at));
}

void TextView::OnAnchor(const QUrl& url) {
  if (url.scheme() == kPictureScheme) {
    bool ok = false;
    // The page number is read from the URL path; a path that is not a number is ignored.
    const int k = url.path().toInt(&ok);
    if (ok) emit PictureClicked(k);
    return;
  }
  // Handed to the desktop as one argument: no shell sees it.
  QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

}  // namespace qelix::app
