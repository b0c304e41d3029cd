// A fresh temporary folder per test, removed afterwards, and small file
// helpers shared by the storage tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qelix::storage::testing {

class TestFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX suffix in place with a unique name and creates the folder, so
  // pattern then holds the folder's path.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx_storage_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // Reads the whole file in binary mode; a missing file yields an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Answers UINT64_MAX rather than throwing when the size cannot be read, such as for an absent
  // file.
  static uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? UINT64_MAX : size;
  }

  std::filesystem::path folder_;
};

}  // namespace qelix::storage::testing
