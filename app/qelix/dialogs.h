// The small dialogs of the main window: logon, About, document
// information, the field filter and the status window.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "app/qelix/session.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;

namespace qelix::app {

// "Logon into system": Login, Password, Server; "OK" or "Exit".
class LogonDialog : public QDialog {
  Q_OBJECT
 public:
  LogonDialog(const QString& login, const QString& server, QWidget* parent = nullptr);
  QString server() const;
  void ClearPassword();

 private:
  QLineEdit* login_;
  QLineEdit* password_;
  QLineEdit* server_;
};

// The About box: product name, version, "Help Contents", "License agreement".
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

// "Document information": the type icon, file, path, size, type, last
// modified and the document's parameters; "..." opens the folder.
class DocumentInfoDialog : public QDialog {
  Q_OBJECT
 public:
  DocumentInfoDialog(const DocumentInfo& doc, const QIcon& icon, const QString& type_name,
                     QWidget* parent = nullptr);
  QTreeWidget* parameters() const { return parameters_; }

 private:
  QTreeWidget* parameters_;
};

// "Filtered search": one row per field of the database, the value edited
// in place; "Clear All" empties every value.
class FilterDialog : public QDialog {
  Q_OBJECT
 public:
  FilterDialog(const std::vector<std::string>& fields,
               const std::vector<std::pair<std::string, std::string>>& current, QWidget* parent = nullptr);
  std::vector<std::pair<std::string, std::string>> pairs() const;
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};

// The field names of "FieldsList": names separated by "\n", empty ones skipped.
std::vector<std::string> SplitFields(const std::string& list);

// A small frameless window with one line of text ("Loading database...").
class StatusWindow : public QDialog {
  Q_OBJECT
 public:
  explicit StatusWindow(QWidget* parent = nullptr);
  void ShowText(const QString& text);

 private:
  QLabel* text_;
};

// "Adding database": asks whether to add `path` named `name`.
bool AskAddDatabase(QWidget* parent, const QString& path, const QString& name);

}  // namespace qelix::app
