/*
 * Builds the small windows of the browser and of "store in database" from Qt layouts. The adding
 * window has a read-only field with the current file and a Cancel button that only sets a flag,
 * which the adding loop polls through cancelled(). Showing() writes the field and then runs
 * pending events, so the text paints and a Cancel click gets through without a modal loop. The
 * properties window is three read-only labelled fields. ChooseDatabase runs a modal list and
 * returns the picked name, or an empty string.
 */
#include "shellext/browser/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelix::fendrel {

// file_ is made in the initializer with this as parent, so Qt's parent ownership deletes it with
// the dialog.
AddFilesDialog::AddFilesDialog(QWidget* parent) : QDialog(parent), file_(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("QELIX Browser"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Добавление файла в базу"), this));
  file_->setReadOnly(true);
  file_->setMinimumWidth(420);
  layout->addWidget(file_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  // Cancel neither closes nor rejects the window; it only records the request, and the adding code
  // reads it between files.
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancelled_ = true; });
  layout->addWidget(buttons);
}

void AddFilesDialog::Showing(const QString& path) {
  file_->setText(path);
  // Without this the field would not repaint, and Cancel clicks would wait in the queue until the
  // adding returns.
  QApplication::processEvents();
}

QString AddFilesDialog::current() const { return file_->text(); }

PropertiesDialog::PropertiesDialog(const QString& path, const QString& database, const QString& kind,
                                   QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("QELIX Source Properties"));
  auto* form = new QFormLayout(this);
  for (const auto& [label, value] : {std::pair{"Path", path}, std::pair{"Database", database},
                                     std::pair{"Type", kind}}) {
    auto* field = new QLineEdit(value, this);
    field->setReadOnly(true);
    field->setMinimumWidth(360);
    // The label is also the field's object name, so findChild<QLineEdit*>("Path") reaches the
    // field.
    field->setObjectName(QString::fromLatin1(label));
    form->addRow(QString::fromLatin1(label), field);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

QString ChooseDatabase(const QStringList& databases, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Store in database"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Store the files in the database:"), &dialog));
  auto* list = new QListWidget(&dialog);
  list->addItems(databases);
  if (!databases.isEmpty()) list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // With an empty list no row is current and Ok stays disabled, so only Cancel or closing is left
  // and the result is empty.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!databases.isEmpty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Activating an item accepts at once, with that item current.
  QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // A rejection, or an accept with no current item, gives the empty string that callers treat as
  // no choice.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return {};
  return list->currentItem()->text();
}

}  // namespace qelix::fendrel
