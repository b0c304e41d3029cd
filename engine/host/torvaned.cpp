// torvaned: the engine host. Loads the engine and serves KVRFlat to the
// clients of this user over a Unix socket until it is stopped or idle.
//
//   torvaned [--embedding] [--socket PATH]   serve (PATH defaults to the
//                                             class's socket)
//   torvaned --register                       register this program as the
//                                             server of KVRFlat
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

namespace {

using namespace qelix;

com::LocalServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->RequestStop();
}

int Usage() {
  std::fprintf(stderr, "usage: torvaned [--embedding] [--socket PATH] | --register\n");
  return 2;
}

int Register() {
  char self[4096];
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
    if (arg == "--register") return Register();
    if (arg == "--embedding") continue;
    if (arg == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
      continue;
    }
    return Usage();
  }
  if (socketPath.empty()) socketPath = com::ServerSocketPath(CLSID_KVRFlat);
  if (socketPath.empty()) {
    std::fprintf(stderr, "torvaned: no private runtime folder for the socket\n");
    return 1;
  }

  const host::HostSettings settings = host::LoadHostSettings();
  com::RegisterKVRRemoting();
  com::LocalServerOptions options;
  options.socketPath = socketPath;
  options.factory = &host::HostFactory;
  options.admitted = settings.allowedUsers;
  options.unidentified = &host::AdmitUnidentifiedCall;
  options.idleMs = settings.idleSeconds * 1000;
  options.busy = &host::EngineBusy;
  options.clientGone = &host::ClientGone;
  com::LocalServer server(options);
  std::string error;
  switch (server.Start(&error)) {
    case com::LocalServer::StartResult::kAnotherServerRuns:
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
  g_server = &server;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  server.Run();
  server.Stop();
  g_server = nullptr;
  // Clients are gone; the engine saves its catalogue and closes databases.
  service::EngineShutdown();
  return 0;
}
