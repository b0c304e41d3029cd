// Engine start-up and shutdown: what the engine does when its library is
// loaded into a host and when it is unloaded.
//
// EngineStartup() decides the memory mode, reads the log path and the
// handshake keys, loads the server parameters and the catalogue, and
// registers the KVRFlat class for in-process creation. EngineShutdown()
// frees the connections, saves the catalogue, closes the open databases
// (saving their tables), revokes the class and releases the engine's
// memory; a later EngineStartup() starts afresh from the registry.
#pragma once

#include <cstdint>
#include <string>

#include "common/com/result.h"

namespace qelix::service {

struct StartupOptions {
  // Start the document server thread (the engine host does; in-process
  // users of the engine usually do not).
  bool documentServer = false;
};

com::HRESULT EngineStartup(const StartupOptions& options = {});
void EngineShutdown();

// The port of the running document server, 0 when none runs.
uint16_t DocumentServerPort();

// The log path from HKEY_LOCAL_MACHINE "Software\KVR" "LogFileName": the
// value when set; QELIX_HOME/debug.txt when it is empty or absent.
std::string ResolveLogPath();

}  // namespace qelix::service
