// Registers a vocabulary file as the engine's global vocabulary: the first
// value of HKEY_LOCAL_MACHINE "Software\KVR\Vocabs" (the engine loads only
// that one). Other values stay, behind it. Installation runs this with the
// generated file.
//
// usage: qx_vocab_register FILE [NAME]     (NAME defaults to "Global")
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/registry/registry.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qx_vocab_register FILE [NAME]\n");
    return 2;
  }
  constexpr const char* kKey = "Software\\KVR\\Vocabs";
  constexpr size_t kMaxLength = 259;
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const std::string name = argc == 3 ? argv[2] : "Global";
  if (!std::filesystem::is_regular_file(path) || path.size() > kMaxLength || name.empty() || name.size() > kMaxLength) {
    std::fprintf(stderr, "qx_vocab_register: %s is not a file, or a name is longer than %zu characters\n",
                 path.c_str(), kMaxLength);
    return 1;
  }
  using namespace qelix::registry;
  const int error = Update(Hive::kLocalMachine, [&](HiveData& hive) {
    auto values = hive.Values(kKey);
    for (const auto& [other, value] : values) hive.Delete(kKey, other);
    hive.Set(kKey, name, Value::String(path));
    for (auto& [other, value] : values) {
      if (!hive.Get(kKey, other)) hive.Set(kKey, other, std::move(value));
    }
    return true;
  });
  if (error != 0) {
    std::fprintf(stderr, "qx_vocab_register: cannot write the registry (error %d)\n", error);
    return 1;
  }
  std::printf("registered %s as '%s'\n", path.c_str(), name.c_str());
  return 0;
}
