// vistrel: the document viewer.
//   vistrel FILE                    shows a local file (PDF, DjVu, HTML,
//                                   text, web archive, Word, RTF, picture)
//   vistrel --embedding --socket P  started by the component layer: serves
//                                   one IVistrel object on P, single use
//   vistrel --register | --unregister
//                                   writes or removes the registration of
//                                   the class Vistrel
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "common/com/activation.h"
#include "common/com/local_server.h"
#include "common/com/vistrel_remote.h"
#include "common/registry/registry.h"
#include "qelix/version.h"
#include "qelix/viewer/vistrel.h"
#include "viewer/core/temp_folder.h"
#include "viewer/main_frame.h"
#include "viewer/viewer_launcher.h"
#include "viewer/vistrel_doc.h"
#include "viewer/vistrel_object.h"

namespace qelix::viewer {
namespace {

constexpr const char* kUsage =
    "usage: vistrel FILE\n"
    "       vistrel --embedding --socket PATH\n"
    "       vistrel --register | --unregister\n"
    "       vistrel --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  // A bad command line ends with status 2.
  return 2;
}

std::string SelfPath() {
  std::error_code ec;
  // This is the program's own path as the kernel reports it. On failure `ec` is set and the result
  // is empty.
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

int Register(bool add) {
  int rc = 0;
  if (add) {
    // Registration records this executable's path as the local server of the class.
    rc = com::RegisterLocalServer(CLSID_Vistrel, SelfPath(), true);
  } else {
    rc = registry::Update(registry::Hive::kLocalMachine, [](registry::HiveData& hive) {
      // Unregistration deletes the key made of the classes key and the class id string from the
      // local-machine hive.
      hive.DeleteKey(com::kClassesKey + CLSID_Vistrel.ToString());
      return true;
    });
  }
  if (rc != 0) std::fprintf(stderr, "vistrel: cannot write the registry (error %d)\n", rc);
  // A non-zero registry error is printed and becomes exit status 1.
  return rc == 0 ? 0 : 1;
}

// The browser refuses to run as root with its sandbox on.
void AllowBrowserAsRoot() {
  if (geteuid() != 0) return;
  // Flags already set are kept, and "--no-sandbox" is appended once, with a separating space only
  // when other flags are present. Run calls this before the QApplication exists.
  std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find("--no-sandbox") == std::string::npos) {
    flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
}

// SIGINT and SIGTERM end the event loop, so the temporary folder goes too.
int g_signal_pipe[2] = {-1, -1};
// The handler does nothing but write one byte, since write may be called from a signal handler and
// Qt calls may not. A failed write is ignored.
void OnStopSignal(int) {
  const char c = 0;
  (void)!write(g_signal_pipe[1], &c, 1);
}
void QuitOnSignals(QApplication& app) {
  // If the pair cannot be made, no handler is installed and both signals keep their default
  // action.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return;
  // The event loop watches the read end, so the byte the handler writes quits the application on
  // the next turn of the loop.
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Run(int argc, char** argv, bool embedding, std::string socket_path, const QString& file) {
  AllowBrowserAsRoot();
  // This attribute must be set before the QApplication is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setApplicationName("vistrel");
  app.setQuitOnLastWindowClosed(true);
  // With SIGPIPE ignored, writing to a socket whose client has gone fails with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);
  QuitOnSignals(app);
  com::RegisterVistrelRemoting();

  // The temporary folder is declared first, so it is destroyed last, after the document and frame
  // that use it.
  TempFolder temp;
  CMainFrame frame;
  CVistrelDoc document(frame, temp);
  ViewerLauncher launcher;
  document.openInNewViewer = [&launcher](const std::string& location) { launcher.Launch(location); };

  std::unique_ptr<com::LocalServer> server;
  std::thread serving;
  if (embedding) {
    auto object = std::make_shared<VistrelObject>(frame, document);
    com::LocalServerOptions options;
    // An empty --socket path falls back to the class's default server socket.
    options.socketPath = socket_path.empty() ? com::ServerSocketPath(CLSID_Vistrel) : socket_path;
    options.singleUse = true;
    // A client that never comes leaves nothing behind.
    options.idleMs = 60000;
    // Every client of the class gets the same object; any other class id is refused.
    options.factory = [object](const com::Guid& clsid, std::shared_ptr<com::IUnknown>* out) {
      if (clsid != CLSID_Vistrel) return com::REGDB_E_CLASSNOTREG;
      *out = object;
      return com::S_OK;
    };
    server = std::make_unique<com::LocalServer>(std::move(options));
    std::string error;
    // Any start result other than listening exits with status 1 before the event loop runs.
    if (server->Start(&error) != com::LocalServer::StartResult::kListening) {
      std::fprintf(stderr, "vistrel: cannot serve: %s\n", error.c_str());
      return 1;
    }
    // server->Run blocks this thread until the server stops. The lambda holds the server and frame
    // by reference, and both live until the join below.
    serving = std::thread([&] {
      server->Run();
      // The client has gone: a viewer that shows nothing has nothing to stay for.
      QMetaObject::invokeMethod(&frame, [&frame] {
        if (!frame.isVisible()) QCoreApplication::quit();
      }, Qt::QueuedConnection);
    });
  } else {
    frame.show();
    // The callback reports a file that could not be shown, and the empty frame stays open.
    document.Open(file, [&frame, file](bool shown) {
      if (!shown)
        QMessageBox::warning(&frame, "Vistrel", QObject::tr("Cannot show %1.").arg(file));
    });
  }
  const int status = app.exec();
  if (server) {
    // A client that asked us to Close gets its answer before the link goes.
    for (int i = 0; i < 50 && server->clients() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server->RequestStop();
    // Joining waits for server->Run to return before the server and frame are destroyed.
    serving.join();
  }
  return status;
}

}  // namespace
}  // namespace qelix::viewer

int main(int argc, char** argv) {
  using namespace qelix::viewer;
  if (argc == 2 && std::string_view(argv[1]) == "--help")
    return std::printf("%s\nThe QELIX document viewer. See vistrel(1).\n", kUsage) > 0 ? 0 : 1;
  if (argc == 2 && std::string_view(argv[1]) == "--version") return qelix::PrintVersion("vistrel");
  if (argc == 2 && std::string_view(argv[1]) == "--register") return Register(true);
  if (argc == 2 && std::string_view(argv[1]) == "--unregister") return Register(false);
  if (argc >= 2 && std::string_view(argv[1]) == "--embedding") {
    std::string socket;
    for (int i = 2; i < argc; ++i) {
      // Every argument after --embedding must belong to a "--socket PATH" pair; if the pair
      // repeats, the last path wins.
      if (std::string_view(argv[i]) == "--socket" && i + 1 < argc) socket = argv[++i];
      else return Usage();
    }
    return Run(argc, argv, true, socket, QString());
  }
  if (argc != 2 || std::string_view(argv[1]).starts_with("-")) return Usage();
  // The one non-option argument is the file, made absolute before the window opens.
  const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  return Run(argc, argv, false, "", file);
}
