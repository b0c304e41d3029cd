/*
 * Runs the creator's component server behind the progress dialog. The Qt loop runs on the main
 * thread, and Serve runs on its own thread, which queues a quit to the loop when Serve returns.
 * After the loop ends, the window is closed, the server is asked to stop and its thread is joined.
 */
#include "creator/dialog/dialog_server.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <thread>

#include "creator/dialog/dialog_window.h"
#include "creator/dialog/progress_dialog.h"

namespace qelix::creator::dialog {

bool ScreenAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // Any non-empty one of the three variables counts as a display.
    if (value && *value) return true;
  }
  return false;
}

int ServeWithDialog(int argc, char** argv, ComponentServerOptions options,
                    const std::string& startup_error) {
  QApplication app(argc, argv);
  // The dialog's done() on kEnd therefore does not end the program; only the serving thread's
  // queued quit does.
  app.setQuitOnLastWindowClosed(false);
  if (!startup_error.empty()) {
    QMessageBox::critical(nullptr, "Creator", QString::fromStdString(startup_error));
    return 1;
  }
  CProgressDialog dialog;
  if (!options.defaults.caption.empty())
    dialog.setWindowTitle(QString::fromStdString(options.defaults.caption));
  DialogWindow window(dialog);
  ComponentServer server(std::move(options), window);
  std::string error;
  switch (server.Listen(&error)) {
    case com::LocalServer::StartResult::kAnotherServerRuns:
      // If another server is already running, this one exits with 0 without showing the dialog.
      return 0;
    case com::LocalServer::StartResult::kFailed:
      QMessageBox::critical(nullptr, "Creator",
                            "Error initializing ATL! Call developers for support.");
      return 1;
    case com::LocalServer::StartResult::kListening:
      break;
  }
  dialog.SetStopHandler([&server] { server.CancelOperation(); });
  dialog.show();

  std::thread serving([&] {
    server.Serve();
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  // Close comes before RequestStop and join, so a worker still waiting on a question gets Cancel
  // instead of keeping the serving thread from ending.
  window.Close();
  server.RequestStop();
  serving.join();
  return 0;
}

}  // namespace qelix::creator::dialog
