// qelix: the search application. Usage: qelix [DATABASE | FILE.kvr] [/contents]
#include <QApplication>
#include <QStringList>

#include "app/qelix/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qelix"));
  QApplication::setDesktopFileName(QStringLiteral("qelix"));
  qelix::app::MainWindow window;
  if (!window.Initialise()) return 1;
  if (!window.Connect()) return 1;
  window.show();
  if (!window.ProcessCommandLine(QApplication::arguments().mid(1).join(' '))) return 0;
  return app.exec();
}
