// The main window's database commands: "Info" (the information dialog of
// the open database), "Open" (the list with its "Trash"), "Service"
// (import, merge through the creator program, export), and creating and
// updating databases through the creator ("New", "&Create", "&Update").
// Messages and questions go through the window, so tests see and answer
// them.
#pragma once

#include <QString>

#include <functional>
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

  // "New": the creation wizard, then the creation of its database.
  void ShowCreationWizard();
  // "&Create": re-creates the current database after the question (with a
  // database open); with Shift held it updates it instead.
  void Recreate(bool shift);
  // "&Update": adds the new documents of the current database's sources,
  // after the question; nothing while the first catalogue entry is current.
  void Update();
  // Hands `row` to the creator to create (or update) its database; false
  // when a message stopped it. The window is restored when the creator ends.
  bool StartCreation(const CatalogueRow& row, bool update);

  // Whether a creator operation is running.
  bool CreatorBusy() { return creator_.Busy(); }

 private:
  // The busy check and a new creator object; false after the message.
  bool MakeCreator();
  // Hides the window, lets the creator report its end, closes the open
  // database and runs `start`; `remembered` is selected at the end.
  bool Launch(const std::string& remembered, const std::function<com::HRESULT(creator::IDocBaseCreator&)>& start);
  void OnCreatorEnd();

  MainWindow& window_;
  CreatorLink creator_;
  std::string remembered_;  // the database to select when the creator ends
  bool store_sources_ = false;  // the wizard's last "Save source documents in database"
};

}  // namespace qelix::app
