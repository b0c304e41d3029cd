/*
 * Builds the export page: two radio buttons choose between writing the found pages to one file and
 * copying the found documents into a folder, and a path field with a "..." button supplies the
 * target. to_folder() and path() only read the widgets' current state, and Browse picks its dialog
 * from the checked button.
 */
#include "app/qelix/export_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/qelix/strings.h"

namespace qelix::app {

ExportPage::ExportPage(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  to_file_ = new QRadioButton(Str(kStrFoundPagesToFile), this);
  to_folder_ = new QRadioButton(Str(kStrFoundDocumentsToFolder), this);
  to_file_->setChecked(true);
  save_to_ = new QLineEdit(this);
  save_to_->setObjectName(QStringLiteral("saveTo"));
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setFixedWidth(32);
  grid->addWidget(to_file_, 0, 0, 1, 3);
  grid->addWidget(to_folder_, 1, 0, 1, 3);
  grid->addWidget(new QLabel(Str(kStrSaveTo), this), 2, 0);
  grid->addWidget(save_to_, 2, 1);
  grid->addWidget(browse, 2, 2);
  grid->setRowStretch(3, 1);
  // Any switch between file and folder empties the path, because a file name typed for one choice
  // would be wrong for the other.
  connect(to_folder_, &QRadioButton::toggled, save_to_, &QLineEdit::clear);
  connect(browse, &QPushButton::clicked, this, &ExportPage::Browse);
}

bool ExportPage::to_folder() const { return to_folder_->isChecked(); }
QString ExportPage::path() const { return save_to_->text(); }

QString ExportPage::WithExtension(const QString& file) {
  // A name that already has a suffix keeps it, and only a name without one gets ".htm": "report"
  // becomes "report.htm", "a.txt" stays as it is, and an empty name stays empty.
  return file.isEmpty() || !QFileInfo(file).suffix().isEmpty() ? file : file + QStringLiteral(".htm");
}

void ExportPage::Browse() {
  QString chosen;
  if (to_folder()) {
    chosen = QFileDialog::getExistingDirectory(this, Str(kStrSelectFolder), save_to_->text());
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("htm"));
    dialog.setNameFilter(Str(kStrExportFilter));
    // The save dialog starts on whatever path is already typed.
    if (!save_to_->text().isEmpty()) dialog.selectFile(save_to_->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = WithExtension(dialog.selectedFiles().first());
  }
  // A cancelled dialog leaves the field as it was.
  if (!chosen.isEmpty()) save_to_->setText(chosen);
}

}  // namespace qelix::app
