// The private folder of fetched documents: modes, fresh names, clean-up,
// and the folders of viewers that died.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "viewer/core/temp_folder.h"

namespace qelix::viewer {
namespace {

namespace fs = std::filesystem;

// Keeps only the permission bits. lstat reports a symbolic link itself, not its target. A failed
// lstat leaves the zeroed struct, so the result is then 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test process gets its own base under the system temporary directory, named by its pid.
    // Any leftover from an earlier run with the same pid is removed first, so every test starts
    // from nothing.
    base_ = fs::temp_directory_path() / ("qxviewtmp." + std::to_string(getpid()));
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST_F(TempFolderTest, PrivateFolderWithFreshNamesRemovedAtTheEnd) {
  std::string folder;
  {
    TempFolder temp(base_.string());
    folder = temp.Path();
    // The folder must be named after this process's pid inside the base, and both base and folder
    // must be owner-only (0700).
    ASSERT_EQ(folder, (base_ / ("vistrel-" + std::to_string(getpid()))).string());
    EXPECT_EQ(ModeOf(base_.string()), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);

    const std::vector<uint8_t> bytes = {'%', 'P', 'D', 'F'};
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
      const std::string file = temp.WriteNew(".pdf", bytes);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(ModeOf(file), 0600u);
      const std::string name = fs::path(file).filename().string();
      EXPECT_TRUE(name.starts_with("KVR") && name.ends_with(".pdf")) << name;
      // Each name is "KVR", six more characters, then ".pdf": 3 + 6 + 4 = 13.
      EXPECT_EQ(name.size(), 3u + 6u + 4u);
      names.insert(name);
    }
    // Twenty writes must give twenty distinct names.
    EXPECT_EQ(names.size(), 20u);
    const std::string sub = temp.MakeFolder();
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(ModeOf(sub), 0700u);
    // This file does not have the fresh-name shape, so DeleteOld must leave it while it removes
    // the written files and the made folder.
    std::ofstream(fs::path(folder) / "profile.keep") << "kept";

    temp.DeleteOld();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"profile.keep"});
  }
  // Leaving the scope destroys the TempFolder, which must take its whole folder with it.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TempFolderTest, FoldersOfEndedViewersGoOthersStay) {
  // The child exits at once and is reaped, so its pid is a real one that names no running process,
  // like a viewer that ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);  // its pid now names no process
  fs::create_directories(base_ / ("vistrel-" + std::to_string(child)) / "KVRabcdef.pdf");
  // The parent process is alive, so a folder named after its pid must stay. "KVRTM" is not of the
  // "vistrel-" form and must stay too.
  const fs::path alive = base_ / ("vistrel-" + std::to_string(getppid()));
  const fs::path other = base_ / "KVRTM";
  fs::create_directories(alive);
  fs::create_directories(other);
  fs::permissions(base_, fs::perms::owner_all);

  TempFolder temp(base_.string());
  ASSERT_FALSE(temp.Path().empty());
  EXPECT_FALSE(fs::exists(base_ / ("vistrel-" + std::to_string(child))));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(TempFolderTest, AFolderOthersMayEnterIsNotUsed) {
  fs::create_directories(base_);
  // Search permission for others on the base makes the constructor refuse it: Path() is empty and
  // WriteNew returns an empty string.
  fs::permissions(base_, fs::perms::owner_all | fs::perms::others_exec);
  TempFolder temp(base_.string());
  EXPECT_TRUE(temp.Path().empty());
  EXPECT_TRUE(temp.WriteNew(".pdf", std::vector<uint8_t>{1}).empty());
}

}  // namespace
}  // namespace qelix::viewer
