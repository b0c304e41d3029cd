// Helpers of the retrieval library's tests: a scratch folder, files, code
// page conversion through iconv.
#pragma once

#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qelix::draxil::testing {

// mkdtemp creates a uniquely named folder under the system temp path. The destructor first gives
// the owner full rights, so folders a test left restricted can still be removed; errors during
// removal are ignored.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-retrieval-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Joins with "/"; the name may contain subfolders, for example "docs/a.txt".
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
  // Creates any missing parent folders first, so nested names such as "docs/.dscr" need no setup.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 text in code page `to` ("CP1251", "CP866", "KOI8-R").
inline std::string Iconv(std::string_view utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // The output is sized at twice the input plus 16, which is ample because the single-byte targets
  // need at most one byte per input byte.
  std::string in(utf8), out(utf8.size() * 2 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // Any character the target page lacks makes iconv fail, and the helper throws.
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  // Shrinks the output to the bytes actually written.
  out.resize(out.size() - outLeft);
  return out;
}

inline std::string W(std::string_view utf8) { return Iconv(utf8, "CP1251"); }

}  // namespace qelix::draxil::testing
