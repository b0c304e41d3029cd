/*
 * Turns the worker's progress calls, made on its own thread, into work on the dialog's thread.
 * Reports become posted events, visibility and caption become queued lambdas, and questions wait
 * on a promise that the dialog's thread fulfils. The QPointer dialog_ becomes null once the dialog
 * is destroyed, and each lambda checks it before touching the dialog.
 */
#include "creator/dialog/dialog_window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <future>

namespace qelix::creator::dialog {
namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

void DialogWindow::Post(CreatorMessage* message) {
  if (closing_ || !dialog_) {
    // The message is deleted here because it is never handed to postEvent, which would otherwise
    // take ownership of it.
    delete message;
    return;
  }
  QCoreApplication::postEvent(dialog_, message);
}

void DialogWindow::SetVisible(bool visible) {
  // The lambda captures its own QPointer, so a dialog destroyed before the lambda runs is seen as
  // null.
  QMetaObject::invokeMethod(dialog_, [dialog = dialog_, visible] {
    if (!dialog) return;
    dialog->setVisible(visible);
    if (visible) {
      dialog->raise();
      dialog->activateWindow();
    }
  }, Qt::QueuedConnection);
}

void DialogWindow::SetCaption(const std::string& caption) {
  QMetaObject::invokeMethod(dialog_, [dialog = dialog_, text = Q(caption)] {
    if (dialog) dialog->setWindowTitle(text);
  }, Qt::QueuedConnection);
}

void DialogWindow::Activate() {
  QMetaObject::invokeMethod(dialog_, [dialog = dialog_] {
    // A dialog the client hid stays hidden; a shown one comes to the top.
    if (!dialog || !dialog->isVisible()) return;
    dialog->raise();
    dialog->activateWindow();
  }, Qt::QueuedConnection);
}

void DialogWindow::Operation(const std::string& text) { Post(new CreatorMessage(kSetOperation, Q(text))); }
void DialogWindow::File(const std::string& text) { Post(new CreatorMessage(kSetFile, Q(text))); }
void DialogWindow::Gauge(int pos) { Post(new CreatorMessage(kSetGauge, pos)); }
void DialogWindow::Bitmap(int number) { Post(new CreatorMessage(kShowBitmap, number)); }
void DialogWindow::End(bool success) { Post(new CreatorMessage(kEnd, success ? 1 : 0)); }

void DialogWindow::Error(const std::string& text) { Ask(text, false); }
bool DialogWindow::AskOkCancel(const std::string& text) { return Ask(text, true); }

// The box runs on the dialog's thread; the worker waits for it, but not
// past the end of the program.
bool DialogWindow::Ask(const std::string& text, bool ok_cancel) {
  // The promise is shared so it stays alive for the queued lambda even after this frame has
  // returned on Close.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  if (closing_ || !dialog_) return false;
  QMetaObject::invokeMethod(dialog_, [dialog = dialog_, answer, text = Q(text), ok_cancel] {
    answer->set_value(dialog && dialog->ShowMessage("KVR Error", text, ok_cancel));
  }, Qt::QueuedConnection);
  // Polling in 100 ms steps lets Close() release a waiting worker within about that time, even if
  // the box is never answered.
  while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (closing_) return false;
  }
  try {
    return result.get();
  } catch (const std::future_error&) {  // the dialog went before answering
    return false;
  }
}

}  // namespace qelix::creator::dialog
