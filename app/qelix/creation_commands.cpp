// Creating and updating databases: the commands "New", "&Create" and
// "&Update" of the main window, which hand the catalogue entry to the
// creator program.
#include <QApplication>

#include "app/qelix/creation.h"
#include "app/qelix/creation_wizard.h"
#include "app/qelix/database_commands.h"
#include "app/qelix/doc_path_dialog.h"
#include "app/qelix/main_window.h"
#include "app/qelix/strings.h"

namespace qelix::app {

// Lists the catalogue's display names so the wizard can refuse a taken name, then runs the wizard.
// Creation starts only when the wizard is accepted, which happens only after the finish hook
// returned true and the entry was added.
void DatabaseCommands::ShowCreationWizard() {
  Session& session = window_.session();
  Settings& settings = window_.settings();
  std::vector<std::string> existing;
  for (const CatalogueRow& row : session.catalogue()) existing.push_back(row.display_name);

  CatalogueRow added;
  CreationWizard::Hooks hooks;
  hooks.message = [this](const QString& text) { window_.Message(text); };
  hooks.choose_sources = [this](const QString& current) {
    DocPathDialog dialog(current, &window_);
    return window_.RunDialog(&dialog) == QDialog::Accepted ? dialog.sources() : QString();
  };
  // Runs when Finish is pressed, possibly more than once. The picture setting and store_sources_
  // are written before the entry is added, so they keep the user's choice even when AddEntry
  // refuses. `added` is rebuilt each time, so a refused try leaves nothing behind.
  hooks.finish = [&](const CreationChoice& choice) {
    settings.process_pict = choice.process_pictures ? 1 : 0;
    store_sources_ = choice.store_sources;
    added = CatalogueRow();
    added.name = added.display_name = choice.name;
    added.creation_sources = choice.sources;
    added.database_folder = choice.folder;
    added.creation_filter = choice.filter;
    added.creation_parameters = 0;
    if (!session.AddEntry(added)) {
      window_.Message(Str(kStrCantCreate));
      return false;
    }
    return true;
  };
  CreationWizard wizard(window_.doc_types(), existing, settings.database_path, settings.process_pict != 0,
                        std::move(hooks), &window_);
  if (window_.RunDialog(&wizard) != QDialog::Accepted) return;
  StartCreation(added, false);
}

void DatabaseCommands::Recreate(bool shift) {
  Session& session = window_.session();
  // With shift the entry is updated, otherwise it is created anew; either question is asked only
  // while a database is open, and a no ends the command.
  if (shift) {
    if (session.open() && !window_.Ask(Str(kStrUpdateQuestion))) return;
  } else if (session.open() && !window_.Ask(Str(kStrRecreateQuestion))) {
    return;
  }
  if (session.current() < 0) {
    window_.Message(Str(kStrNoDatabaseSelected));
    return;
  }
  const CatalogueRow row = session.catalogue()[session.current()];
  StartCreation(row, shift);
}

void DatabaseCommands::Update() {
  Session& session = window_.session();
  // An entry at index 0 ends the command before any question is asked.
  if (session.current() == 0) return;
  if (!window_.Ask(Str(kStrUpdateQuestion))) return;
  if (session.current() < 0) {
    window_.Message(Str(kStrNoDatabaseSelected));
    return;
  }
  const CatalogueRow row = session.catalogue()[session.current()];
  StartCreation(row, true);
}

// Fills the creator's properties from the row and the settings, then starts Create or Update
// through Launch. It returns false when the row has no extension filter, when no creator can be
// made, or when the start fails.
bool DatabaseCommands::StartCreation(const CatalogueRow& row, bool update) {
  if (row.creation_filter.empty()) {
    window_.Message(Str(kStrNoFileTypes));
    return false;
  }
  if (!MakeCreator()) return false;
  window_.RefreshStatus();
  window_.ShowStatusText(Str(kStrCreatingDatabase));
  const Settings& settings = window_.settings();
  creator::IDocBaseCreator& c = *creator_.creator();
  c.put_BaseName(row.name);
  const int caption = update ? kStrUpdateCaption : kStrCreateCaption;
  // The caption is the create or update text followed by the display name and a closing double
  // quote.
  c.put_Caption((Str(caption) + QString::fromStdString(row.display_name) + QLatin1Char('"')).toStdString());
  c.put_SourcePath(row.creation_sources);
  c.put_Extensions(row.creation_filter);
  // Entries read from the engine carry no folder of their own: they go
  // where new databases go.
  const std::string& folder = row.database_folder.empty() ? settings.database_path : row.database_folder;
  // For example, folder "/data" and name "db" give "/data/db/db.kvr".
  c.put_BasePath(DatabaseFilePath(folder, row.name));
  const uint32_t flags = CreationFlags(settings.create_flags, settings.process_pict != 0, store_sources_);
  return Launch(row.name, [&](creator::IDocBaseCreator& started) {
    return update ? started.Update(flags) : started.Create(flags);
  });
}

}  // namespace qelix::app
