// Runs a fuzz harness over saved inputs, for compilers without libFuzzer:
//   NAME FILE|FOLDER...
// Every regular file named, or found (recursively) in a named folder, is
// handed to LLVMFuzzerTestOneInput once. Exit 0 when all ran, 1 when a
// file could not be read, 2 when nothing was named or found.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool RunFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return false;
  // A copy of exactly the file's length, so reading past it is caught.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path named = argv[i];
    std::error_code ec;
    if (std::filesystem::is_directory(named, ec)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(named, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(named);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: no inputs\n", argc > 0 ? argv[0] : "replay");
    return 2;
  }
  int status = 0;
  for (const auto& file : files) {
    if (!RunFile(file)) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      status = 1;
    }
  }
  std::printf("%zu inputs ran\n", files.size());
  return status;
}
