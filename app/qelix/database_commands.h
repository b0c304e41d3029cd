// The main window's database commands: "Info" (the information dialog of
// the open database), "Open" (the list with its "Trash") and "Service"
// (import, merge through the creator program, export). Messages and
// questions go through the window, so tests see and answer them.
#pragma once

#include <QString>

#include <string>

#include "app/qelix/creator_link.h"
#include "app/qelix/database_admin.h"

namespace qelix::app {

class MainWindow;

class DatabaseCommands {
 public:
  explicit DatabaseCommands(MainWindow& window) : window_(window) {}

  void ShowInformation();
  void ShowOpenList();
  void ShowService();

  // The steps behind the dialogs; false when a message stopped them.
  void Delete(const std::string& name);
  bool Import(const std::string& file, const std::string& name, const std::string& sources);
  bool Merge(const MergeRequest& request);
  bool Export(const std::string& name, const std::string& target, bool include_sources);
  // The found pages into a file (then shown by the desktop) or the found
  // documents into a folder; "No documents found" without a result.
  void SaveResults(const QString& path, bool to_folder);

  // Whether a creator operation is running.
  bool CreatorBusy() { return creator_.Busy(); }

 private:
  void OnCreatorEnd();

  MainWindow& window_;
  CreatorLink creator_;
  std::string remembered_;  // the database to select when the creator ends
};

}  // namespace qelix::app
