/*
 * Runs the main window's database commands: information, the open list, deletion, and the service
 * sheet's import, merge, export and result saving. Creation and merging go first through
 * MakeCreator, which checks that no creator is busy and makes a new one. They then go through
 * Launch, which hides the window, registers OnCreatorEnd and starts the operation. OnCreatorEnd
 * reloads the catalogue and opens the remembered entry; remembered_ holds the target name only
 * between a successful start and the end call.
 */
#include "app/qelix/database_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/qelix/database_info_dialog.h"
#include "app/qelix/export_page.h"
#include "app/qelix/main_window.h"
#include "app/qelix/open_list_dialog.h"
#include "app/qelix/service_sheet.h"
#include "app/qelix/strings.h"
#include "common/desktop/desktop.h"

namespace qelix::app {

void DatabaseCommands::ShowInformation() {
  Session& session = window_.session();
  if (!session.open() || session.current() < 0) {
    window_.Message(Str(kStrNoDatabaseSelected));
    return;
  }
  DatabaseInfoDialog dialog(session.catalogue()[session.current()], window_.doc_types(), &window_);
  window_.RunDialog(&dialog);
}

void DatabaseCommands::ShowOpenList() {
  Session& session = window_.session();
  // While a creator is busy the command does nothing and shows no message.
  if (creator_.Busy()) return;
  if (session.catalogue().empty()) {
    // With an empty catalogue the window is asked to open nothing.
    window_.OpenEntries({});
    return;
  }
  OpenListDialog::Hooks hooks;
  hooks.ask = [this](const QString& question) { return window_.Ask(question); };
  hooks.remove = [this](const std::string& name) { Delete(name); };
  OpenListDialog dialog(session.catalogue(), session.current(), hooks, &window_);
  if (window_.RunDialog(&dialog) != QDialog::Accepted) return;
  std::vector<int> entries;
  // Chosen names no longer in the catalogue are skipped.
  for (const std::string& name : dialog.chosen()) {
    if (const int entry = session.FindEntry(name); entry >= 0) entries.push_back(entry);
  }
  if (!entries.empty()) window_.OpenEntries(entries);
}

void DatabaseCommands::Delete(const std::string& name) {
  Session& session = window_.session();
  const int entry = session.FindEntry(name);
  if (entry < 0) return;
  // The row is copied because the catalogue is reloaded later in this call.
  const CatalogueRow row = session.catalogue()[entry];
  // The database is closed if any open name resolves to this entry.
  for (const std::string& open : session.open_names()) {
    if (session.FindEntry(open) == entry) {
      window_.CloseDatabase();
      break;
    }
  }
  const QString failure = DeleteDatabase(*session.client(), row);
  if (!failure.isEmpty()) window_.Message(failure);
  // The catalogue is reloaded even when the delete failed.
  session.LoadCatalogue();
  window_.RefreshStatus();
}

void DatabaseCommands::ShowService() {
  std::vector<std::string> names;
  for (const CatalogueRow& row : window_.session().catalogue()) {
    // Names holding ';' are left out of the sheet's lists.
    if (row.name.find(';') == std::string::npos) names.push_back(row.name);
  }
  ServiceSheet sheet(names, &window_);
  if (window_.RunDialog(&sheet) != QDialog::Accepted) return;
  switch (sheet.page()) {
    case ServiceSheet::kImport:
      Import(sheet.import_file()->text().toStdString(), sheet.import_name()->text().toStdString(),
             sheet.import_sources()->text().toStdString());
      break;
    case ServiceSheet::kMerge: {
      MergeRequest request;
      request.source1 = sheet.source1()->currentText().toStdString();
      request.source2 = sheet.source2()->currentText().toStdString();
      request.new_target = sheet.new_target()->isChecked();
      request.target = (request.new_target ? sheet.new_name()->text() : sheet.existing_name()->currentText()).toStdString();
      request.delete_sources = sheet.delete_sources()->isChecked();
      Merge(request);
      break;
    }
    case ServiceSheet::kExport:
      Export(sheet.export_name()->currentText().toStdString(), sheet.export_target()->text().toStdString(),
             sheet.include_sources()->isChecked());
      break;
    case ServiceSheet::kSaveResults:
      SaveResults(sheet.save_results()->path(), sheet.save_results()->to_folder());
      break;
  }
}

void DatabaseCommands::SaveResults(const QString& path, bool to_folder) {
  if (window_.session().result().found_pages == 0) {
    window_.Message(Str(kStrNothingFound));
    return;
  }
  if (path.isEmpty()) return;
  // After a successful export, a single result file is opened with xdg-open; an export to a folder
  // is not opened.
  if (window_.ExportFound(path, to_folder) && !to_folder) desktop::OpenWithXdgOpen(path.toStdString());
}

bool DatabaseCommands::Import(const std::string& file, const std::string& name, const std::string& sources) {
  Session& session = window_.session();
  const QString failure = ImportDatabase(session, file, name, sources);
  if (!failure.isEmpty()) {
    window_.Message(failure);
    return false;
  }
  // After a successful import the open database is closed and the new entry is opened.
  window_.CloseDatabase();
  const int entry = session.FindEntry(name);
  if (entry >= 0) window_.OpenEntries({entry});
  return true;
}

bool DatabaseCommands::Merge(const MergeRequest& request) {
  Session& session = window_.session();
  if (const QString failure = CheckMerge(session, request); !failure.isEmpty()) {
    window_.Message(failure);
    return false;
  }
  if (!MakeCreator()) return false;
  window_.ShowStatusText(Str(kStrCreatingDatabase));
  QString caption = Str(kStrMergeCaption);
  // Each "%s" in the caption is replaced in turn by the target, source1 and source2.
  for (const std::string& name : {request.target, request.source1, request.source2})
    caption.replace(caption.indexOf(QStringLiteral("%s")), 2, QString::fromStdString(name));
  creator::IDocBaseCreator& c = *creator_.creator();
  c.put_Caption(caption.toStdString());
  c.put_BasePath(DatabaseFilePath(window_.settings().database_path, request.target));
  // The merge target's file goes into the folder set for new databases.
  const uint32_t flags = request.delete_sources ? engine::combine::kDeleteSources : 0;
  return Launch(request.target, [&](creator::IDocBaseCreator& started) {
    return started.Combine(request.source1, request.source2, request.target, flags);
  });
}

bool DatabaseCommands::MakeCreator() {
  if (creator_.Busy()) {
    window_.Message(Str(kStrCreationRunning));
    return false;
  }
  if (const com::HRESULT hr = creator_.Make(); hr != com::S_OK) {
    // The failure code takes the place of "%1!x!", written as lower-case hex without a prefix.
    window_.Message(Str(kStrNoCreator).replace(QStringLiteral("%1!x!"),
                                               QString::number(static_cast<uint32_t>(hr), 16)));
    return false;
  }
  return true;
}

bool DatabaseCommands::Launch(const std::string& remembered,
                              const std::function<com::HRESULT(creator::IDocBaseCreator&)>& start) {
  creator::IDocBaseCreator& c = *creator_.creator();
  window_.HideToTray();
  c.put_Visible(true);
  // The end callback is set before the start, and the open database is closed before the creator
  // runs.
  creator_.Notify(&window_, [this] { OnCreatorEnd(); });
  remembered_ = remembered;
  window_.CloseDatabase();
  // A failed start undoes what Launch did: the creator is dropped, the remembered name cleared and
  // the window restored.
  if (start(c) != com::S_OK) {
    creator_.Drop();
    remembered_.clear();
    window_.ShowStatusText(QString());
    window_.RestoreFromTray();
    window_.Message(Str(kStrCantCreate));
    return false;
  }
  return true;
}

void DatabaseCommands::OnCreatorEnd() {
  creator_.Drop();
  window_.ShowStatusText(QString());
  window_.RestoreFromTray();
  Session& session = window_.session();
  session.LoadCatalogue();
  // The remembered name is looked up in the reloaded catalogue; information is shown only when the
  // entry actually opened.
  const int entry = session.FindEntry(remembered_);
  remembered_.clear();
  if (entry >= 0 && window_.OpenEntries({entry})) ShowInformation();
}

bool DatabaseCommands::Export(const std::string& name, const std::string& target, bool include_sources) {
  Session& session = window_.session();
  const int entry = session.FindEntry(name);
  if (entry < 0) {
    window_.Message(Str(kStrBadMergeNames));
    return false;
  }
  const CatalogueRow row = session.catalogue()[entry];
  // Only the first open name is compared, so the database is closed only when it is the first open
  // one.
  if (session.open() && session.FindEntry(session.open_names().front()) == entry) window_.CloseDatabase();
  engine::Client& client = *session.client();
  // When users are connected, the user must agree to end their connections before the copy starts.
  if (client.DWValueByName(row.name, engine::value::kUsers) > 0) {
    if (!window_.Ask(Str(kStrTerminateQuestion))) return false;
    if (const QString failure = TerminateConnections(client, row.name); !failure.isEmpty()) {
      window_.Message(failure);
      return false;
    }
  }
  com::Variant base_path;
  client.ValueByName(row.name, engine::value_name::kBasePath, &base_path);
  // The engine's base path is used when it answers with a string; otherwise the catalogue row's
  // path is used.
  const QString failure = CopyDatabase(base_path.IsString() ? base_path.str() : row.base_path,
                                       row.creation_sources, target, include_sources);
  if (!failure.isEmpty()) {
    window_.Message(failure);
    return false;
  }
  return true;
}

}  // namespace qelix::app
