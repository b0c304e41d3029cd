// qelix: the search application. Usage: qelix [DATABASE | FILE.kvr] [/contents]
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string_view>

#include "app/qelix/main_window.h"
#include "qelix/version.h"

int main(int argc, char** argv) {
  // --help and --version are answered before any QApplication is built; --help returns 1 only if
  // writing the text fails.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    return std::puts("usage: qelix [DATABASE | FILE.kvr] [/contents]\n"
                     "       qelix --help | --version\n\n"
                     "The QELIX search window, on the named database of the catalogue or a\n"
                     "database file. See qelix(1).") >= 0 ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") return qelix::PrintVersion("qelix");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qelix"));
  QApplication::setDesktopFileName(QStringLiteral("qelix"));
  qelix::app::MainWindow window;
  // Initialise and Connect show their own message before a failure ends the program with 1.
  if (!window.Initialise()) return 1;
  if (!window.Connect()) return 1;
  window.show();
  // ProcessCommandLine returns false only after it has added a new database file; the program then
  // ends with 0 without entering the event loop.
  if (!window.ProcessCommandLine(QApplication::arguments().mid(1).join(' '))) return 0;
  return app.exec();
}
