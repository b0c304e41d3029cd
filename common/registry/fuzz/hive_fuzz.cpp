// Feeds arbitrary bytes to the key-value store as the user's store file on
// disk, through the code every program reads it with. A store that reads
// must write back to the same text and read again.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/fuzz/scratch_file.h"
#include "common/registry/registry.h"

namespace registry = qelix::registry;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& home = qelix::fuzz::ScratchFolder();
  setenv("QELIX_HOME", home.c_str(), 1);
  mkdir((home + "/registry").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelix::fuzz::WriteScratchFile("registry/user", data, size);
  registry::HiveData hive;
  if (registry::Read(registry::Hive::kCurrentUser, &hive) != 0) return 0;
  const std::string text = hive.Serialize();
  const auto again = registry::HiveData::Parse(text);
  if (!again || again->Serialize() != text) __builtin_trap();
  registry::GetString(registry::Hive::kCurrentUser, "Software\\KVR\\SNL", "DataBasePath");
  return 0;
}
