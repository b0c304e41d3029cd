// CProgressDialog, "Creating database": the creator's only window. It
// shows a picture, the operation and the file being worked on, the zirmet
// gauge (Max 1000) and the button "Stop!".
//
// The worker drives it with CreatorMessage events posted to it (never by
// calling it across threads):
//   kSetOperation / kSetFile  text: sets the field (an absent text leaves it)
//   kSetGauge   0..1000: sets the gauge's Pos when it differs
//   kShowBitmap 134..137: shows that picture
//   kEnd        success: on success the button reads "Ok", the title
//               "Successfuly crerated!", the operation "Finished", the file
//               is emptied and the gauge is full; in every case the dialog
//               then closes.
// "Stop!" calls the stop handler. Key presses and the close box are
// ignored; the context menu offers "&About".
#pragma once

#include <QDialog>
#include <QEvent>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qelix::gauge {
class CGaugeCtrl;
}

namespace qelix::creator::dialog {

enum MessageKind { kSetOperation = 0, kSetFile = 1, kSetGauge = 2, kEnd = 3, kShowBitmap = 4 };

class CreatorMessage final : public QEvent {
 public:
  // The user message number of the worker's messages (WM_USER + 1).
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);

  CreatorMessage(MessageKind kind, std::optional<QString> text)
      : QEvent(kType), kind(kind), text(std::move(text)) {}
  CreatorMessage(MessageKind kind, int value) : QEvent(kType), kind(kind), value(value) {}

  const MessageKind kind;
  const std::optional<QString> text;
  const int value = 0;
};

class CProgressDialog final : public QDialog {
 public:
  explicit CProgressDialog(QWidget* parent = nullptr);

  void SetStopHandler(std::function<void()> stop) { stop_ = std::move(stop); }
  // Shows a message box (with OK and Cancel when `ok_cancel`); true for
  // OK. Tests replace it.
  using MessageBoxFn = std::function<bool(const QString& title, const QString& text, bool ok_cancel)>;
  void SetMessageBox(MessageBoxFn box) { message_box_ = std::move(box); }
  bool ShowMessage(const QString& title, const QString& text, bool ok_cancel);

  QString OperationText() const;
  QString FileText() const;
  QString StopButtonText() const;
  int BitmapNumber() const { return bitmap_; }
  gauge::CGaugeCtrl& Gauge() { return *gauge_; }
  bool Ended() const { return ended_; }

  bool event(QEvent* event) override;
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Handle(const CreatorMessage& message);
  void ShowBitmap(int number);
  void ShowAbout();

  QLabel* picture_;
  QLineEdit* operation_;
  QLineEdit* file_;
  gauge::CGaugeCtrl* gauge_;
  QPushButton* stop_button_;
  std::function<void()> stop_;
  MessageBoxFn message_box_;
  int bitmap_ = 0;
  bool ended_ = false;
};

}  // namespace qelix::creator::dialog
