#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/log.h"
#include "engine/base/tests/log_entries.h"
#include "engine/base/tick.h"

namespace qelix::base {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxlog." + std::to_string(getpid()));
    fs::create_directories(dir_);
    SetEngineLogPath((dir_ / "debug.txt").string());
  }
  void TearDown() override {
    SetEngineLogPath("");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(LogTest, EntriesCarryThePrefixAndAppend) {
  EngineLog("Found: %d\n", -1);
  EngineLog("}\nSuccess!\n");
  std::string text = ReadFile(dir_ / "debug.txt");
  auto messages = testing::LogMessages(text);
  ASSERT_TRUE(messages) << text;
  EXPECT_EQ(*messages, (std::vector<std::string>{"Found: -1\n", "}\nSuccess!\n"})) << text;
  EXPECT_FALSE(testing::StartsWithLogPrefix("1.03.2024 07:08:09:007\t"));
}

TEST_F(LogTest, PrefixIsLocalDayMonthYearTimeAndMilliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-03-05 07:08:09 UTC
  EXPECT_EQ(LogPrefix(1709622489, 7), "05.03.2024 07:08:09:007\t");
}

TEST_F(LogTest, StartsAfreshOnlyAboveTheLimit) {
  fs::path log = dir_ / "debug.txt";
  {
    std::ofstream out(log, std::ios::binary);
    out << std::string(kLogTruncateAbove, 'x');  // exactly at the limit: kept
  }
  EngineLog("a\n");
  EXPECT_GT(fs::file_size(log), static_cast<uintmax_t>(kLogTruncateAbove));
  EngineLog("b\n");
  std::string text = ReadFile(log);
  EXPECT_EQ(text.size(), 26u) << "only the new entry remains";
  EXPECT_EQ(text.substr(24), "b\n");
}

TEST_F(LogTest, UnwritablePathIsSilent) {
  SetEngineLogPath((dir_ / "missing" / "debug.txt").string());
  EngineLog("nothing\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(TickTest, IsMonotonicMilliseconds) {
  uint32_t a = TickCount();
  SleepMs(30);
  uint32_t b = TickCount();
  EXPECT_GE(b - a, 25u);
  EXPECT_LT(b - a, 1000u);
}

}  // namespace
}  // namespace qelix::base
