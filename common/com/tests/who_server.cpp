// The single-use server program of the test class kWhoClass:
//   who_server --embedding --socket PATH
// serves one Who object's client on PATH and exits when that client has
// gone (or after ten seconds when none comes).
#include <cstdio>
#include <string>

#include "common/com/local_server.h"
#include "common/com/tests/who.h"

int main(int argc, char** argv) {
  using namespace qelix::com;
  LocalServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc)
      options.socketPath = argv[++i];
    else if (arg != "--embedding")
      return 2;
  }
  if (options.socketPath.empty()) return 2;
  testing::RegisterWhoRemoting();
  options.factory = [](const Guid& clsid, std::shared_ptr<IUnknown>* object) {
    if (clsid != testing::kWhoClass) return REGDB_E_CLASSNOTREG;
    *object = std::make_shared<testing::Who>();
    return S_OK;
  };
  options.singleUse = true;
  options.idleMs = 10000;
  LocalServer server(options);
  std::string error;
  switch (server.Start(&error)) {
    case LocalServer::StartResult::kAnotherServerRuns:
      return 0;
    case LocalServer::StartResult::kFailed:
      std::fprintf(stderr, "who_server: %s\n", error.c_str());
      return 1;
    case LocalServer::StartResult::kListening:
      break;
  }
  server.Run();
  return 0;
}
