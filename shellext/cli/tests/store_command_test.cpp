// `fendrel store` against the real engine host: files and folders stored
// under their full paths, a file too large skipped with a message and a
// failing exit status, an unknown database and bad usage reported.
#include <gtest/gtest.h>

#include "shellext/stored/tests/engine_fixture.h"

namespace qelix::fendrel {
namespace {

using testing::Outcome;
using testing::RunProgram;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(StoreCommandTest, StoresFullPathsAndReportsWhatItSkipped) {
  testing::EngineHost host("qxstorecmd");
  ASSERT_TRUE(host.registered());
  engine::Connection& docs = host.Create("Docs");
  const fs::path src = host.root() / "src";
  WriteFile(src / "a.txt", "alpha");
  WriteFile(src / "deep/b.txt", "beta");

  Outcome run = RunProgram({FENDREL_PATH, "store", "--db", "Docs", src.string()}, host.scratch());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Stored 2 file(s) in Docs\n");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(docs.FetchFileBytes((src / "deep/b.txt").string(), &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "beta");

  std::ofstream(src / "huge.bin").close();
  fs::resize_file(src / "huge.bin", engine::stored::kStoreLimit);
  run = RunProgram({FENDREL_PATH, "store", "--db", "Docs", (src / "huge.bin").string(), (src / "a.txt").string()},
                   host.scratch());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("skipped " + (src / "huge.bin").string() + ": the file is too large"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "Stored 1 file(s) in Docs, skipped 1\n");

  run = RunProgram({FENDREL_PATH, "store", "--db", "NoSuchBase", src.string()}, host.scratch());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Can't open database!"), std::string::npos) << run.err;
  EXPECT_EQ(RunProgram({FENDREL_PATH, "store", src.string()}, host.scratch()).status, 2);

  std::string why;
  EXPECT_TRUE(host.Finish(&why)) << why;
}

}  // namespace
}  // namespace qelix::fendrel
