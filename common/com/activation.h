// Local-server activation: how a client reaches the server process of a
// class, starting it when none runs.
//
// Registration (written by installation, or by tests): HKEY_LOCAL_MACHINE
// "Software\Classes\CLSID\{clsid}" value "LocalServer" names the server
// program; value "SingleUse" = 1 makes every creation start its own
// server process. A shared server listens on
// RuntimeFolder()/{clsid}.sock; the program is started as
//   PROGRAM --embedding --socket PATH
// and must listen on PATH. A client that finds no server there starts the
// program, detached from itself, and retries connecting until the socket
// answers or kStartTimeoutMs pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/com/guid.h"
#include "common/com/object.h"
#include "common/com/result.h"

namespace qelix::com {

inline constexpr uint32_t kStartTimeoutMs = 5000;
inline constexpr const char* kClassesKey = "Software\\Classes\\CLSID\\";

// The user's private folder for server sockets: $XDG_RUNTIME_DIR/qelix,
// else /tmp/qelix-UID; created with mode 0700. Empty when it cannot be
// made, or exists with another owner or with access for others.
std::string RuntimeFolder();
std::string ServerSocketPath(const Guid& clsid);

// Writes the registration of a class's server program.
int RegisterLocalServer(const Guid& clsid, const std::string& program, bool singleUse = false);

// Creates an object of `clsid` in its server process. REGDB_E_CLASSNOTREG
// when no program is registered, CO_E_SERVER_EXEC_FAILURE when the server
// cannot be started or reached; `error` then says what went wrong.
HRESULT CreateLocalServerObject(const Guid& clsid, std::shared_ptr<IUnknown>* object,
                                std::string* error = nullptr);

// Makes CreateInstance(clsid, CLSCTX_LOCAL_SERVER) go to the server.
void UseLocalServer(const Guid& clsid);

// A connected socket to `path`, or -1.
int ConnectUnixSocket(const std::string& path);

}  // namespace qelix::com
