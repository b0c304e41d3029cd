// fendrel-browser: the browser view of the virtual folder, and "store in
// database" for file managers.
//
//   fendrel-browser [DATABASE[/PATH]]
//   fendrel-browser --store [--db NAME] PATH...
//
// Exit status: 0 on success, 1 when a file was not stored, 2 for bad usage.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "shellext/browser/browser_window.h"
#include "shellext/browser/store_window.h"
#include "qelix/version.h"

namespace {

constexpr const char* kUsage =
    "usage: fendrel-browser [DATABASE[/PATH]]\n"
    "       fendrel-browser --store [--db NAME] PATH...\n"
    "       fendrel-browser --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qelix::fendrel;
  // The arguments are checked before a window system is needed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help")
    return std::printf("%s\nThe browser view of the files stored in QELIX databases. "
                       "See fendrel(1).\n", kUsage) > 0 ? 0 : 1;
  if (args.size() == 1 && args[0] == "--version") return qelix::PrintVersion("fendrel-browser");
  const bool store = !args.empty() && args[0] == "--store";
  std::string database;
  std::vector<std::string> paths;
  std::optional<ItemPath> start = ItemPath{};
  if (store) {
    bool options_done = false;
    for (size_t i = 1; i < args.size(); ++i) {
      if (!options_done && args[i] == "--") options_done = true;
      else if (!options_done && args[i] == "--db" && i + 1 < args.size()) database = args[++i];
      else paths.push_back(args[i]);
    }
    if (paths.empty()) return Usage();
  } else {
    if (args.size() > 1) return Usage();
    if (!args.empty()) start = ParseItemPath(args[0]);
    if (!start) return Usage();
  }

  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("fendrel-browser"));
  Databases databases;
  if (store) return StoreWithWindow(databases, QString::fromStdString(database), paths);
  BrowserWindow window(databases);
  window.ShowFolder(*start);
  window.show();
  return app.exec();
}
