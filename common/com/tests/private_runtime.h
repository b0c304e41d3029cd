// Test support for programs that reach their servers through the component
// layer: a private QELIX_HOME and runtime folder, and waiting until a
// server has exited.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/com/activation.h"

namespace qelix::com::testing {

// Makes `root`/home and `root`/run (mode 0700), empty, and points
// QELIX_HOME and XDG_RUNTIME_DIR at them.
inline void UsePrivateRuntime(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  fs::create_directories(root / "home");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("QELIX_HOME", (root / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
}

// True once no process holds the lock of `clsid`'s shared server, checked
// every 50 ms for at most `seconds`.
inline bool WaitForServerExit(const Guid& clsid, int seconds) {
  const int fd = open((ServerSocketPath(clsid) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool gone = false;
  for (int i = 0; i < seconds * 20 && !gone; ++i) {
    gone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!gone) usleep(50000);
  }
  close(fd);
  return gone;
}

// The process id of `clsid`'s running shared server, from the peer
// credentials of a socket to it; 0 when none answers.
inline pid_t ServerPid(const Guid& clsid) {
  const int fd = ConnectUnixSocket(ServerSocketPath(clsid));
  if (fd < 0) return 0;
  ucred cred{};
  socklen_t len = sizeof cred;
  const bool ok = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  close(fd);
  return ok ? cred.pid : 0;
}

}  // namespace qelix::com::testing
