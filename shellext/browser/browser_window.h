// The browser view: one window that shows the top of the virtual folder
// (the catalogue's databases) or one folder of a database's stored files
// in the columns "Имя", "Размер" and "Тип", and runs the commands of its
// context menu on them:
//
//   Open            a folder opens in place; a file is written to a private
//                   temporary folder (0700) and handed to xdg-open
//   Extract         writes the item back where it came from (the folders
//                   of its stored path, below the file-system root)
//   Extract To ...  writes it into a chosen folder
//   &Paste          adds the files and folders of the clipboard's file list
//   Create Folder, &Delete, P&roperties
//
// An existing file is replaced by an extraction only after a question.
// Failures show the messages "Error Extracting item", "Can't create
// folder!", "Error deleting file!", "Error adding file!"; the view is
// read again only after a success. Items open on a single or a double
// click as the desktop is set.
#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "shellext/browser/stored_model.h"
#include "shellext/stored/databases.h"
#include "shellext/stored/item_path.h"

class QLineEdit;
class QTreeView;

namespace qelix::fendrel {

class BrowserWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit BrowserWindow(Databases& databases, QWidget* parent = nullptr);
  ~BrowserWindow() override;

  // Shows `folder` (the top for an empty path), sorted by name.
  void ShowFolder(const ItemPath& folder);
  void Refresh() { ShowFolder(folder_); }
  const ItemPath& folder() const { return folder_; }
  QTreeView* view() const { return view_; }
  StoredModel* model() const { return model_; }
  // The row showing `name`, or -1.
  int RowNamed(const QString& name) const;

  // The commands; `row` is a row of the view, or -1 for the view's folder.
  void Open(int row);
  bool Extract(int row);
  bool ExtractTo(int row, const QString& folder);
  bool Paste(int row);
  bool CreateFolder(int row, const QString& name);
  bool Delete(int row);
  void Properties(int row);
  // The context menu of `row`, with its items enabled as they apply.
  std::unique_ptr<QMenu> ContextMenu(int row);

 private:
  struct Item {
    ItemPath path;
    bool folder = true;
  };
  Item ItemAt(int row) const;
  std::vector<BrowserRow> Rows(const std::vector<engine::StoredEntry>& entries);
  void TypeOf(const QString& name, BrowserRow* row);
  void Message(const QString& text);
  // After a change: the view read again on success, `failure` shown otherwise.
  bool RefreshOr(const engine::Status& status, const QString& failure);
  bool ExtractInto(const Item& item, const std::string& target, std::vector<std::string> relative);

  Databases& databases_;
  ItemPath folder_;
  StoredModel* model_;
  QTreeView* view_;
  QLineEdit* location_;
  QFileIconProvider icons_;
  QHash<QString, std::pair<QString, QIcon>> types_;  // by extension
  std::unique_ptr<QTemporaryDir> opened_;            // files handed to xdg-open
  int opened_count_ = 0;
};

}  // namespace qelix::fendrel
