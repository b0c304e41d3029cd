// Writing stored files out never leaves its target: names that are not
// plain, links on the way or in the file's place, and special files are
// refused; folders and files are made private; replacing needs asking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shellext/stored/extract.h"

namespace qelix::fendrel {
namespace {

namespace fs = std::filesystem;

class WriteOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path("/tmp") / ("qxextract." + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "target");
    fs::create_directories(root_ / "outside");
  }
  void TearDown() override { fs::remove_all(root_); }

  int Write(const std::vector<std::string>& relative, const std::string& text, bool replace = false) {
    return WriteOut((root_ / "target").string(), relative,
                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, replace);
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

TEST_F(WriteOutTest, MakesPrivateFoldersAndFilesAndAsksBeforeReplacing) {
  ASSERT_EQ(Write({"home", "anna", "a.txt"}, "first"), 0);
  const fs::path file = root_ / "target/home/anna/a.txt";
  EXPECT_EQ(Read(file), "first");
  EXPECT_EQ(fs::status(root_ / "target/home").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Write({"home", "anna", "a.txt"}, "second"), EEXIST);
  EXPECT_EQ(Read(file), "first");
  EXPECT_EQ(Write({"home", "anna", "a.txt"}, "2nd"), EEXIST);
  ASSERT_EQ(Write({"home", "anna", "a.txt"}, "2nd", true), 0);
  EXPECT_EQ(Read(file), "2nd");
}

TEST_F(WriteOutTest, RefusesEverythingThatWouldLeaveTheTarget) {
  fs::create_symlink(root_ / "outside", root_ / "target/link");
  fs::create_directories(root_ / "target/real");
  fs::create_symlink(root_ / "outside/victim.txt", root_ / "target/real/victim.txt");
  std::ofstream(root_ / "target/plain.txt") << "x";
  ASSERT_EQ(mkfifo((root_ / "target/pipe").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> relative;
    int error;
  } cases[] = {
      {{"..", "escaped.txt"}, EINVAL},
      {{"a", "..", "..", "escaped.txt"}, EINVAL},
      {{"/etc", "escaped.txt"}, EINVAL},
      {{"a/b", "c.txt"}, EINVAL},
      {{""}, EINVAL},
      {{"link", "escaped.txt"}, ELOOP},           // a link on the way
      {{"real", "victim.txt"}, ELOOP},            // a link in the file's place
      {{"plain.txt", "under.txt"}, ENOTDIR},      // a file on the way
      {{"pipe"}, ENXIO},                          // no hang on a named pipe
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& part : c.relative) shown += "/" + part;
    EXPECT_EQ(Write(c.relative, "bad", true), c.error) << shown;
  }
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
}

}  // namespace
}  // namespace qelix::fendrel
