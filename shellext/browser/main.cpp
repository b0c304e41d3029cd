// fendrel-browser: the browser view of the virtual folder, and "store in
// database" for file managers.
//
//   fendrel-browser [DATABASE[/PATH]]
//   fendrel-browser --store [--db NAME] PATH...
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "shellext/browser/browser_window.h"
#include "shellext/browser/store_window.h"

int main(int argc, char** argv) {
  using namespace qelix::fendrel;
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("fendrel-browser"));
  const QStringList args = app.arguments().mid(1);
  Databases databases;

  if (!args.isEmpty() && args[0] == QStringLiteral("--store")) {
    QString database;
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 1; i < args.size(); ++i) {
      if (!options_done && args[i] == QStringLiteral("--")) options_done = true;
      else if (!options_done && args[i] == QStringLiteral("--db") && i + 1 < args.size()) database = args[++i];
      else paths.push_back(args[i].toStdString());
    }
    if (paths.empty()) {
      std::fprintf(stderr, "usage: fendrel-browser --store [--db NAME] PATH...\n");
      return 2;
    }
    return StoreWithWindow(databases, database, paths);
  }

  if (args.size() > 1) {
    std::fprintf(stderr, "usage: fendrel-browser [DATABASE[/PATH]]\n");
    return 2;
  }
  const std::optional<ItemPath> start = ParseItemPath(args.isEmpty() ? std::string() : args[0].toStdString());
  BrowserWindow window(databases);
  window.ShowFolder(start.value_or(ItemPath{}));
  window.show();
  return app.exec();
}
