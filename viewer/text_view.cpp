/*
 * Shows a notice band above a read-only plain-text editor, and emits painted() from an event
 * filter on the editor's viewport. SetText fills both parts and hides the band when the notice is
 * empty; Clear is SetText with two empty strings. Copy, select-all and print go straight to the
 * editor, and SelectAll always reports success.
 */
#include "viewer/text_view.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QVBoxLayout>

namespace qelix::viewer {

CTextView::CTextView(QWidget* parent) : QWidget(parent) {
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  notice_->setMargin(6);
  notice_->setStyleSheet("background: #fff6c8; color: #403000;");
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(notice_);
  layout->addWidget(text_, 1);
  // The filter sees the viewport's paint events, and eventFilter turns them into painted().
  text_->viewport()->installEventFilter(this);
}

void CTextView::SetText(const QString& notice, const QString& text) {
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  text_->setPlainText(text);
}

QString CTextView::notice() const { return notice_->text(); }
QString CTextView::text() const { return text_->toPlainText(); }

void CTextView::Copy() { text_->copy(); }

bool CTextView::SelectAll() {
  text_->selectAll();
  return true;
}

void CTextView::Print(QPrinter* printer) { text_->print(printer); }

void CTextView::Clear() { SetText("", ""); }

bool CTextView::eventFilter(QObject* watched, QEvent* event) {
  // The base class's answer is returned unchanged, so the paint itself still happens. An empty
  // text emits nothing, so a cleared view never reports being painted.
  const bool handled = QWidget::eventFilter(watched, event);
  // Told once the paint has been done, not before.
  if (watched == text_->viewport() && event->type() == QEvent::Paint && !text().isEmpty())
    QMetaObject::invokeMethod(this, &CTextView::painted, Qt::QueuedConnection);
  return handled;
}

}  // namespace qelix::viewer
