// The "Save Search Results" page of the Service sheet: the choice between
// the found pages written to a file and the found documents copied into a
// folder, and where to. The sheet's OK hands path() and to_folder() to
// MainWindow::ExportFound.
#pragma once

#include <QWidget>

class QLineEdit;
class QRadioButton;

namespace qelix::app {

class ExportPage : public QWidget {
  Q_OBJECT

 public:
  explicit ExportPage(QWidget* parent = nullptr);

  bool to_folder() const;
  QString path() const;
  QLineEdit* save_to() const { return save_to_; }
  QRadioButton* folder_choice() const { return to_folder_; }
  // "...": a folder browser, or a save dialog for a file.
  void Browse();
  // A chosen file name without an extension gets ".htm".
  static QString WithExtension(const QString& file);

 private:
  QRadioButton* to_file_ = nullptr;
  QRadioButton* to_folder_ = nullptr;
  QLineEdit* save_to_ = nullptr;
};

}  // namespace qelix::app
