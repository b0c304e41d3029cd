/*
 * Builds the progress dialog and applies the worker's CreatorMessage events to it on the dialog's
 * own thread. event() catches the custom type before QDialog sees it, and Handle updates the
 * fields, the gauge and the picture. kEnd sets ended_ and closes the dialog through done(). The
 * close box and keys are swallowed and reject() does nothing, so the dialog closes only on an end
 * message. Message boxes go through a replaceable function.
 */
#include "creator/dialog/progress_dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "creator/dialog/bitmaps.h"
#include "gauge/gauge_ctrl.h"

namespace qelix::creator::dialog {

CProgressDialog::CProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Creating database");
  picture_ = new QLabel(this);
  picture_->setFixedSize(kBitmapSize, kBitmapSize);
  operation_ = new QLineEdit(this);
  file_ = new QLineEdit(this);
  for (QLineEdit* field : {operation_, file_}) {
    field->setReadOnly(true);
    // No focus on the fields or the button, and autoDefault off, mean Enter cannot press "Stop!".
    field->setFocusPolicy(Qt::NoFocus);
    field->setMinimumWidth(300);
  }
  gauge_ = new gauge::CGaugeCtrl(this);
  gauge_->SetMax(1000);
  gauge_->SetPos(0);
  stop_button_ = new QPushButton("Stop!", this);
  stop_button_->setFocusPolicy(Qt::NoFocus);
  stop_button_->setAutoDefault(false);
  connect(stop_button_, &QPushButton::clicked, this, [this] {
    // Until SetStopHandler is called, the button does nothing.
    if (stop_) stop_();
  });

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("Operation", this), 0, 0);
  fields->addWidget(operation_, 0, 1);
  fields->addWidget(new QLabel("File", this), 1, 0);
  fields->addWidget(file_, 1, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(picture_, 0, Qt::AlignTop);
  top->addLayout(fields, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(gauge_, 1);
  bottom->addWidget(stop_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
  // The dialog starts on picture 134, the folders.
  ShowBitmap(kFirstBitmap);

  message_box_ = [this](const QString& title, const QString& text, bool ok_cancel) {
    if (!ok_cancel) {
      QMessageBox::critical(this, title, text);
      // A critical box offers no choice, so it reports true.
      return true;
    }
    return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
}

bool CProgressDialog::ShowMessage(const QString& title, const QString& text, bool ok_cancel) {
  return message_box_(title, text, ok_cancel);
}

QString CProgressDialog::OperationText() const { return operation_->text(); }
QString CProgressDialog::FileText() const { return file_->text(); }
QString CProgressDialog::StopButtonText() const { return stop_button_->text(); }

bool CProgressDialog::event(QEvent* event) {
  if (event->type() == CreatorMessage::kType) {
    Handle(static_cast<const CreatorMessage&>(*event));
    return true;
  }
  return QDialog::event(event);
}

void CProgressDialog::Handle(const CreatorMessage& message) {
  switch (message.kind) {
    case kSetOperation:
      if (message.text) operation_->setText(*message.text);
      break;
    case kSetFile:
      if (message.text) file_->setText(*message.text);
      break;
    case kSetGauge:
      // A value equal to the current Pos leaves the gauge untouched.
      if (message.value != gauge_->Pos()) gauge_->SetPos(message.value);
      break;
    case kShowBitmap:
      ShowBitmap(message.value);
      break;
    case kEnd:
      if (message.value != 0) {
        stop_button_->setText("Ok");
        setWindowTitle("Successfuly crerated!");
        operation_->setText("Finished");
        file_->clear();
        // The gauge is filled to its Max, which is 1000.
        gauge_->SetPos(gauge_->Max());
      }
      ended_ = true;
      // done() runs on both success and cancel, so a cancelled creation also hides the dialog. The
      // result is Accepted either way, and only the texts and ended_ show the outcome.
      done(QDialog::Accepted);
      break;
  }
}

void CProgressDialog::ShowBitmap(int number) {
  const QPixmap pixmap = CreatorBitmap(number);
  // A number outside 134..137 leaves both the picture and bitmap_ as they were.
  if (pixmap.isNull()) return;
  bitmap_ = number;
  picture_->setPixmap(pixmap);
}

void CProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

// Accepting every key stops QDialog from treating Escape as reject and Enter as a default button.
void CProgressDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }

void CProgressDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&About", this, &CProgressDialog::ShowAbout);
  menu.exec(event->globalPos());
}

void CProgressDialog::ShowAbout() {
  QMessageBox::about(this, "About Creator",
                     "Creator: builds QELIX databases from documents.");
}

}  // namespace qelix::creator::dialog
