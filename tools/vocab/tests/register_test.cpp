// qx_vocab_register puts the file first under "Software\KVR\Vocabs".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace qelix::registry;

TEST(VocabRegisterTest, NewFileBecomesTheFirstValue) {
  const fs::path home = fs::temp_directory_path() / ("qxreg." + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("QELIX_HOME", home.c_str(), 1);
  std::ofstream(home / "old.vcz") << "x";
  std::ofstream(home / "new.vcz") << "x";
  // An existing value "Old" is written first, so the tool must put its own value ahead of it and
  // keep it.
  ASSERT_EQ(SetValue(Hive::kLocalMachine, "Software\\KVR\\Vocabs", "Old", Value::String((home / "old.vcz").string())), 0);

  const std::string tool = QELIX_VOCAB_REGISTER;
  // The tool runs as its own process with no NAME, so its value must be "Global". Its output is
  // discarded.
  ASSERT_EQ(std::system((tool + " " + (home / "new.vcz").string() + " > /dev/null").c_str()), 0);
  HiveData hive;
  ASSERT_EQ(Read(Hive::kLocalMachine, &hive), 0);
  const auto values = hive.Values("Software\\KVR\\Vocabs");
  // Exactly two values: the new one first, then the kept one behind it.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].first, "Global");
  EXPECT_EQ(values[0].second.data, (home / "new.vcz").string());
  EXPECT_EQ(values[1].first, "Old");

  // A path that names no file must give a nonzero exit status.
  EXPECT_NE(std::system((tool + " " + (home / "missing.vcz").string() + " 2> /dev/null").c_str()), 0);
  fs::remove_all(home);
}

}  // namespace
