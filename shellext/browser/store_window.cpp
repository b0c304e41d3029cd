/*
 * Runs "store in database" in three steps: it picks a database when none is named, adds the paths
 * through StoreFullPaths inside databases.With while the adding window shows each file, and then
 * reports. The AddProgress callbacks tie the engine code to the window: file updates the window,
 * skipped collects problems, and cancelled polls the Cancel flag.
 */
#include "shellext/browser/store_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include "shellext/browser/dialogs.h"
#include "shellext/stored/add_files.h"

namespace qelix::fendrel {

int StoreWithWindow(Databases& databases, QString database, const std::vector<std::string>& paths) {
  const QString title = QStringLiteral("QELIX Browser");
  if (database.isEmpty()) {
    std::vector<std::string> names;
    // If the catalogue can't be listed, the message is shown and the result is 1 before anything
    // is stored.
    if (engine::Status s = databases.Names(&names, true); !s.ok()) {
      QMessageBox::warning(nullptr, title, QString::fromStdString(s.message()));
      return 1;
    }
    QStringList choices;
    for (const std::string& name : names) choices << QString::fromStdString(name);
    database = ChooseDatabase(choices);
    if (database.isEmpty()) return 1;
  }

  AddFilesDialog dialog;
  dialog.show();
  QStringList problems;
  AddProgress progress;
  progress.file = [&](const std::string& path) { dialog.Showing(QString::fromStdString(path)); };
  progress.skipped = [&](const std::string& path, const std::string& why) {
    problems << QString::fromStdString(path + ": " + why);
  };
  progress.cancelled = [&] { return dialog.cancelled(); };
  AddCounts counts;
  const engine::Status s = databases.With(database.toStdString(), [&](engine::Connection& c) {
    return StoreFullPaths(c, paths, progress, &counts);
  });
  dialog.hide();
  // A failed status from the whole run is listed after the skipped files.
  if (!s.ok()) problems << QString::fromStdString(s.message());
  if (!problems.isEmpty()) {
    constexpr int kShown = 20;
    QString text = QStringLiteral("Stored %1 file(s) in %2. Not stored:\n").arg(counts.stored).arg(database);
    text += problems.mid(0, kShown).join('\n');
    // Only the first 20 problems are listed; 23 problems give 20 lines and "... and 3 more".
    if (problems.size() > kShown) text += QStringLiteral("\n... and %1 more").arg(problems.size() - kShown);
    QMessageBox::warning(nullptr, title, text);
  }
  // A cancel counts as a failure even with no problems, because some paths may not have been
  // stored.
  return problems.isEmpty() && !dialog.cancelled() ? 0 : 1;
}

}  // namespace qelix::fendrel
