// Settings of the engine host, HKEY_LOCAL_MACHINE "Software\KVR\Host":
//   "IdleSeconds" (DWORD, default 300): exit after this long without
//       clients and without background work; 0 never exits on its own;
//   "AllowedUsers" (string): further accounts admitted besides this
//       process's user and root, user names or numeric ids separated by ";".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelix::host {

inline constexpr const char* kHostKey = "Software\\KVR\\Host";
inline constexpr uint32_t kDefaultIdleSeconds = 300;

struct HostSettings {
  uint32_t idleSeconds = kDefaultIdleSeconds;
  std::vector<std::string> allowedUsers;
};

HostSettings LoadHostSettings();

}  // namespace qelix::host
