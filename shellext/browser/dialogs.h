// The small windows of the browser view and of "store in database": the
// progress window shown while files are added, the properties of an item,
// and the chooser of the database to store in.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace qelix::fendrel {

// "Добавление файла в базу": shows the file being added; Cancel asks the
// adding to stop after the current file. Shown without a modal loop: the
// adding code calls Showing() per file, which also lets events run.
class AddFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AddFilesDialog(QWidget* parent = nullptr);
  void Showing(const QString& path);
  QString current() const;
  bool cancelled() const { return cancelled_; }

 private:
  QLineEdit* file_;
  bool cancelled_ = false;
};

// "QELIX Source Properties": the item's path in its database, the database
// and the kind ("DataBase", "Folder" or "File").
class PropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  PropertiesDialog(const QString& path, const QString& database, const QString& kind,
                   QWidget* parent = nullptr);
};

// Asks which of `databases` to store files in; "" when none is chosen.
QString ChooseDatabase(const QStringList& databases, QWidget* parent = nullptr);

}  // namespace qelix::fendrel
