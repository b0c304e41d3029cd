// Adding files to a database and taking them out again, against the real
// engine host: full paths with block flags 1, a paste into a folder with
// block flags 0, what is skipped, and a folder extracted back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "shellext/stored/add_files.h"
#include "shellext/stored/extract.h"
#include "shellext/stored/tests/engine_fixture.h"

namespace qelix::fendrel {
namespace {

using testing::ReadAll;
using testing::WriteFile;
namespace fs = std::filesystem;

class AddFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.registered());
    docs_ = &host_.Create("Docs");
    src_ = host_.root() / "src";
    WriteFile(src_ / "one.txt", "one");
    WriteFile(src_ / "sub/two.txt", "two");
    // A link inside a folder is not followed; a file too large is skipped.
    fs::create_symlink("/etc/hostname", src_ / "sub/link.txt");
    std::ofstream(src_ / "huge.bin").close();
    fs::resize_file(src_ / "huge.bin", engine::stored::kStoreLimit);
  }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(host_.Finish(&why)) << why;
  }

  std::string Stored(const std::string& name, uint32_t* flags) {
    std::vector<uint8_t> block;
    if (!docs_->FetchFile(name, &block).ok()) return "<missing>";
    *flags = block[0];
    return std::string(block.begin() + 8, block.end());
  }

  testing::EngineHost host_{"qxaddfiles"};
  engine::Connection* docs_ = nullptr;
  fs::path src_;
};

TEST_F(AddFilesTest, StoresFullPathsAndSkipsWhatCannotBeStored) {
  std::vector<std::string> seen, skipped;
  AddProgress progress;
  progress.file = [&](const std::string& path) { seen.push_back(path); };
  progress.skipped = [&](const std::string& path, const std::string&) { skipped.push_back(path); };
  AddCounts counts;
  ASSERT_TRUE(StoreFullPaths(*docs_, {src_.string() + "/"}, progress, &counts).ok());
  EXPECT_EQ(counts.stored, 2u);
  EXPECT_EQ(counts.skipped, 2u);
  EXPECT_EQ(skipped, (std::vector<std::string>{(src_ / "huge.bin").string(), (src_ / "sub/link.txt").string()}));
  uint32_t flags = 99;
  EXPECT_EQ(Stored((src_ / "one.txt").string(), &flags), "one");
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(Stored((src_ / "sub/two.txt").string(), &flags), "two");
  EXPECT_EQ(Stored((src_ / "sub/link.txt").string(), &flags), "<missing>");
}

TEST_F(AddFilesTest, PasteMakesTheFolderAndExtractBringsItBack) {
  docs_->MakeFolder("inbox");
  AddCounts counts;
  ASSERT_TRUE(PasteInto(*docs_, "inbox", {(src_ / "sub").string(), (src_ / "one.txt").string()}, {}, &counts).ok());
  EXPECT_EQ(counts.stored, 2u);
  uint32_t flags = 99;
  EXPECT_EQ(Stored("inbox/sub/two.txt", &flags), "two");
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(Stored("inbox/one.txt", &flags), "one");

  const fs::path out = host_.root() / "out";
  fs::create_directories(out);
  int asked = 0;
  auto ask = [&](const std::string&) { return ++asked, false; };
  ASSERT_TRUE(Extract(*docs_, *ParseItemPath("Docs/inbox"), true, out.string(), {}, ask).ok());
  EXPECT_EQ(ReadAll(out / "inbox/sub/two.txt"), "two");
  EXPECT_EQ(ReadAll(out / "inbox/one.txt"), "one");
  // Again: every file exists, each is asked about and kept when declined.
  WriteFile(out / "inbox/one.txt", "mine");
  ASSERT_TRUE(Extract(*docs_, *ParseItemPath("Docs/inbox"), true, out.string(), {}, ask).ok());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadAll(out / "inbox/one.txt"), "mine");
  // A file that is gone fails the extraction.
  EXPECT_FALSE(Extract(*docs_, *ParseItemPath("Docs/inbox/none.txt"), false, out.string(), {}, ask).ok());
}

}  // namespace
}  // namespace qelix::fendrel
