// Helpers shared by the compound-file tests.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelix::cfb::testing {

// A fresh directory removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cfb_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX of `pattern` in place and creates a directory under that unique
    // name.
    path_ = ::mkdtemp(pattern.data());
  }
  // Removes the directory together with every file made in it through File().
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Only joins the name to the directory; nothing is created.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Bytes that differ with `seed` and position, so misplaced sectors show.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  // The seed is scrambled by one multiply, then each byte takes bits 16 to 23 of a linear
  // congruential state.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  while (size > 0) {
    // zlib's crc32 takes a uInt length, so the data goes in pieces of at most 2^30 bytes, each
    // continuing the running CRC; passing `crc` continues an earlier sum.
    const uInt n = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    crc = static_cast<uint32_t>(::crc32(crc, data, n));
    data += n;
    size -= n;
  }
  return crc;
}

inline std::string SourceDir() {
  const char* dir = std::getenv("QELIX_SOURCE_DIR");
  return dir ? dir : ".";
}

}  // namespace qelix::cfb::testing
