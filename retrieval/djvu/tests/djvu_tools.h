// Helpers of the DjVu tests: scratch files and djvulibre's command-line
// tools, which encode the streams our decoder must read.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelix::djvu::testing {

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

// A folder that lives as long as the object.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelix-djvu-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// `bytes` compressed by djvulibre's bzz with the given block size in KB
// (0: its default); empty when the tool failed.
inline std::string BzzEncode(const std::string& bytes, int blockKb = 0) {
  Scratch scratch;
  WriteFile(scratch / "in", bytes);
  std::string command = "bzz -e" + (blockKb ? std::to_string(blockKb) : std::string()) + " '" +
                        (scratch / "in").string() + "' '" + (scratch / "out").string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(scratch / "out");
}

// The standard output of `command`.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace qelix::djvu::testing
