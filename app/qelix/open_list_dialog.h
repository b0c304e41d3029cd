// The "Open" list: one row per catalogue entry with its documents size,
// several rows chosen with Ctrl and Shift, the selected row's description,
// OK to open the chosen rows together and "Trash" to delete them (each
// after its own question).
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/qelix/session.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qelix::app {

// "Database %s created by files from\n%s\nSize %.1f %s."
QString OpenListDescription(const CatalogueRow& row);

class OpenListDialog : public QDialog {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<bool(const QString& question)> ask;
    // Deletes the database named so; the row goes in any case.
    std::function<void(const std::string& name)> remove;
  };
  OpenListDialog(const std::vector<CatalogueRow>& catalogue, int current, Hooks hooks, QWidget* parent = nullptr);
  // The names of the chosen rows, in list order.
  std::vector<std::string> chosen() const;
  QTreeWidget* list() const { return list_; }
  QLabel* description() const { return description_; }
  QPushButton* trash() const { return trash_; }

 private:
  void Trash();

  std::vector<CatalogueRow> rows_;
  Hooks hooks_;
  QTreeWidget* list_;
  QLabel* description_;
  QPushButton* trash_;
};

}  // namespace qelix::app
