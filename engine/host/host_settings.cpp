/*
 * Reads the host's registry settings, falling back to 300 idle seconds and no extra users when a
 * value is absent.
 */
#include "engine/host/host_settings.h"

#include "common/registry/registry.h"

namespace qelix::host {

HostSettings LoadHostSettings() {
  using registry::Hive;
  HostSettings s;
  s.idleSeconds = registry::GetDword(Hive::kLocalMachine, kHostKey, "IdleSeconds")
                      .value_or(kDefaultIdleSeconds);
  const std::string users =
      registry::GetString(Hive::kLocalMachine, kHostKey, "AllowedUsers").value_or("");
  size_t start = 0;
  // Splits on ';' and drops empty pieces, so "a;;b;" gives a and b. The <= lets the piece after
  // the last separator be taken.
  while (start <= users.size()) {
    size_t end = users.find(';', start);
    if (end == std::string::npos) end = users.size();
    if (end > start) s.allowedUsers.push_back(users.substr(start, end - start));
    start = end + 1;
  }
  return s;
}

}  // namespace qelix::host
