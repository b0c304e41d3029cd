// torvaned: the engine host. Loads the engine and serves KVRFlat to the
// clients of this user over a Unix socket until it is stopped or idle.
// Exit status: 0 after a clean stop (or when another host already
// serves), 1 when it cannot serve, 2 for bad usage.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "common/com/local_server.h"
#include "engine/base/log.h"
#include "engine/host/engine_host.h"
#include "engine/host/host_settings.h"
#include "engine/service/engine.h"
#include "qelix/version.h"

namespace {

using namespace qelix;

constexpr const char* kUsage =
    "usage: torvaned [--embedding] [--socket PATH]\n"
    "       torvaned --register | --help | --version\n";

constexpr const char* kHelp =
    "Serves the QELIX engine to this user's programs over a Unix socket and\n"
    "exits after a while without clients. Programs start it when they find no\n"
    "host; under systemd the user unit torvaned.socket starts it.\n"
    "\n"
    "  --socket PATH  listen on PATH instead of the engine's socket in the\n"
    "                 runtime folder ($XDG_RUNTIME_DIR/qelix)\n"
    "  --embedding    accepted for the programs that start it; no effect\n"
    "  --register     register this program as the engine's server\n"
    "  --help         show this help\n"
    "  --version      show the version\n";

// Set only while Run can be stopped, between a successful start and Stop. OnSignal reads it.
com::LocalServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->RequestStop();
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Register() {
  char self[4096];
  // readlink does not add a terminator, so one byte is kept for it. Zero or an error means the
  // path is unknown.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  if (com::RegisterLocalServer(CLSID_KVRFlat, self) != 0) {
    std::fprintf(stderr, "torvaned: cannot write the registration\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first --register, --help or --version returns at once, whatever follows it.
    if (arg == "--register") return Register();
    if (arg == "--help") return std::printf("%s\n%s", kUsage, kHelp) > 0 ? 0 : 1;
    if (arg == "--version") return PrintVersion("torvaned");
    if (arg == "--embedding") continue;
    // A --socket without a following path falls through to the usage message.
    if (arg == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
      continue;
    }
    return Usage();
  }
  com::LocalServerOptions options;
  // Started by systemd through torvaned.socket: serve the socket it holds.
  std::string handedOver;
  // Non-negative only when systemd handed over a listening socket. `handedOver` then names its
  // path.
  options.listenFd = com::ActivatedSocket(&handedOver);
  if (options.listenFd >= 0) {
    const std::string expected = com::ServerSocketPath(CLSID_KVRFlat);
    // The mismatch only warns when --socket was not given. The handed-over path is served either
    // way, even over --socket.
    if (socketPath.empty() && handedOver != expected) {
      std::fprintf(stderr, "torvaned: serving %s, but programs look for the engine at %s\n",
                   handedOver.c_str(), expected.c_str());
    }
    socketPath = handedOver;
  }
  // ServerSocketPath gives "" when there is no private runtime folder, which ends the host with
  // status 1.
  if (socketPath.empty()) socketPath = com::ServerSocketPath(CLSID_KVRFlat);
  if (socketPath.empty()) {
    std::fprintf(stderr, "torvaned: no private runtime folder for the socket\n");
    return 1;
  }

  const host::HostSettings settings = host::LoadHostSettings();
  com::RegisterKVRRemoting();
  options.socketPath = socketPath;
  options.factory = &host::HostFactory;
  options.admitted = settings.allowedUsers;
  options.unidentified = &host::AdmitUnidentifiedCall;
  // The setting is in seconds; LocalServer takes milliseconds.
  options.idleMs = settings.idleSeconds * 1000;
  options.busy = &host::EngineBusy;
  options.clientGone = &host::ClientGone;
  com::LocalServer server(options);
  std::string error;
  switch (server.Start(&error)) {
    case com::LocalServer::StartResult::kAnotherServerRuns:
      // Another host already serves the socket; exiting 0 matches the documented status.
      return 0;
    case com::LocalServer::StartResult::kFailed:
      std::fprintf(stderr, "torvaned: %s\n", error.c_str());
      return 1;
    case com::LocalServer::StartResult::kListening:
      break;
  }
  if (com::Failed(service::EngineStartup({.documentServer = true}))) {
    std::fprintf(stderr, "torvaned: the engine did not start\n");
    return 1;
  }
  // Set before the handlers are installed, so a signal can never find it unset while Run is
  // active.
  g_server = &server;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A write to a client that has gone then fails with an error instead of killing the host.
  signal(SIGPIPE, SIG_IGN);

  server.Run();
  server.Stop();
  // Cleared before shutdown, so a late signal no longer touches the stopped server.
  g_server = nullptr;
  // Clients are gone; the engine saves its catalogue and closes databases.
  service::EngineShutdown();
  return 0;
}
