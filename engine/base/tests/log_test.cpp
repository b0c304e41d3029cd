/*
 * Tests the engine log from the outside. Each LogTest points the log at a directory named after
 * the test process, makes entries, reads the file through ReadFile (which flushes first) and
 * splits the text with LogMessages to compare the messages. The tests cover the prefix format,
 * starting afresh above the size limit, a path that cannot be opened, following the file the path
 * names, concurrent threads, draining at exit and forking. kExitChild runs during static
 * initialization, so a re-executed test binary with its variable set logs and exits before any
 * test starts.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/tests/log_entries.h"
#include "engine/base/tick.h"

namespace qelix::base {
namespace {

namespace fs = std::filesystem;

// Reads a log file once every entry made so far is in it.
std::string ReadFile(const fs::path& p) {
  // Entries are written by a writer thread, so without the flush the file could still lack recent
  // entries.
  FlushEngineLog();
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Run as a child process by WhatIsQueuedAtExitIsWritten: queues entries
// and exits at once.
const bool kExitChild = [] {
  // The variable is set only in the child started by WhatIsQueuedAtExitIsWritten. The 5000 entries
  // are left queued and std::exit is called without a flush, so only the exit-time drain can put
  // them in the file.
  const char* path = std::getenv("QX_LOG_EXIT_CHILD");
  if (!path) return false;
  SetEngineLogPath(path);
  for (int i = 0; i < 5000; ++i) EngineLog("entry %d\n", i);
  std::exit(0);
}();

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) entries.push_back("entry " + std::to_string(i) + "\n");
  return entries;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() / ("qxlog." + std::to_string(getpid()));
    fs::create_directories(dir_);
    SetEngineLogPath((dir_ / "debug.txt").string());
  }
  void TearDown() override {
    // Logging is turned off before the directory is removed, so no later entry recreates a file in
    // it.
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
  // A one-digit day does not match the shape, so the helper insists on the zero-padded
  // 24-character prefix.
  EXPECT_FALSE(testing::StartsWithLogPrefix("1.03.2024 07:08:09:007\t"));
}

TEST_F(LogTest, PrefixIsLocalDayMonthYearTimeAndMilliseconds) {
  // With TZ set to UTC and reloaded by tzset, local time equals UTC, so the expected prefix does
  // not depend on the machine's zone.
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
  // At exactly the limit the file is kept, and appending "a" pushes it above the limit.
  EngineLog("a\n");
  FlushEngineLog();
  EXPECT_GT(fs::file_size(log), static_cast<uintmax_t>(kLogTruncateAbove));
  // The file is now above the limit, so this entry starts it afresh.
  EngineLog("b\n");
  std::string text = ReadFile(log);
  // 26 is the 24-character prefix plus "b\n".
  EXPECT_EQ(text.size(), 26u) << "only the new entry remains";
  EXPECT_EQ(text.substr(24), "b\n");
}

TEST_F(LogTest, UnwritablePathIsSilentUntilItCanBeOpened) {
  SetEngineLogPath((dir_ / "missing" / "debug.txt").string());
  EngineLog("nothing\n");
  FlushEngineLog();
  // A failed open must not create the missing directory.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  fs::create_directories(dir_ / "missing");
  EngineLog("later\n");
  auto messages = testing::LogMessages(ReadFile(dir_ / "missing" / "debug.txt"));
  ASSERT_TRUE(messages);
  EXPECT_EQ(*messages, std::vector<std::string>{"later\n"});
}

// The file stays open between entries, yet every entry lands in the file
// the path names at that moment.
TEST_F(LogTest, EntriesFollowTheFileThePathNames) {
  const fs::path log = dir_ / "debug.txt";
  auto messages_of = [](const fs::path& p) {
    // "?" stands for text that does not begin with a prefix, so the comparison fails visibly.
    return testing::LogMessages(ReadFile(p)).value_or(std::vector<std::string>{"?"});
  };

  EngineLog("a\n");
  // The flush puts "a" in the old file before it is removed, so "a" cannot turn up in the new one.
  FlushEngineLog();
  fs::remove(log);
  EngineLog("b\n");
  EXPECT_EQ(messages_of(log), std::vector<std::string>{"b\n"}) << "a removed file is created anew";

  fs::rename(log, dir_ / "debug.old");
  EngineLog("c\n");
  EXPECT_EQ(messages_of(log), std::vector<std::string>{"c\n"}) << "a file moved away is created anew";
  // The moved-away file keeps only the entry written before the rename.
  EXPECT_EQ(messages_of(dir_ / "debug.old"), std::vector<std::string>{"b\n"});

  { std::ofstream(dir_ / "replacement", std::ios::binary) << ""; }
  fs::rename(dir_ / "replacement", log);
  EngineLog("d\n");
  EXPECT_EQ(messages_of(log), std::vector<std::string>{"d\n"}) << "a replaced file is written to";

  // Grown beyond the limit by someone else while open: started afresh.
  { std::ofstream(log, std::ios::binary | std::ios::app) << std::string(kLogTruncateAbove, 'x'); }
  // The file went over the limit while the logger held it open, and the test expects the size to
  // be judged at this write.
  EngineLog("e\n");
  EXPECT_EQ(messages_of(log), std::vector<std::string>{"e\n"});
}

TEST_F(LogTest, EntriesOfConcurrentThreadsStayWhole) {
  constexpr int kThreads = 4, kEntries = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) EngineLog("thread %d entry %d\n", t, i);
    });
  for (std::thread& t : threads) t.join();
  auto messages = testing::LogMessages(ReadFile(dir_ / "debug.txt"));
  ASSERT_TRUE(messages);
  // The count shows that no entry was lost or split into two.
  ASSERT_EQ(messages->size(), static_cast<size_t>(kThreads * kEntries));
  std::vector<int> next(kThreads, 0);
  for (const std::string& m : *messages) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(m.c_str(), "thread %d entry %d\n", &t, &i), 2) << m;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // Threads may interleave with each other, but each thread's numbers must come out as 0, 1, 2
    // and so on.
    EXPECT_EQ(i, next[t]++) << "each thread's entries keep their order";
  }
}

TEST_F(LogTest, WhatIsQueuedAtExitIsWritten) {
  const fs::path log = dir_ / "child.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child re-executes the test binary through /proc/self/exe, so kExitChild does the logging;
  // _exit(127) is reached only if execl fails.
  if (child == 0) {
    setenv("QX_LOG_EXIT_CHILD", log.c_str(), 1);
    execl("/proc/self/exe", "/proc/self/exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto messages = testing::LogMessages(ReadFile(log));
  ASSERT_TRUE(messages);
  EXPECT_EQ(*messages, Numbered(5000));
}

// A child forked without exec writes its own entries and never repeats
// what its parent had queued before the fork.
TEST_F(LogTest, ForkedChildWritesOnlyItsOwnEntries) {
  // These entries may still be queued in the parent when fork copies its memory.
  for (int i = 0; i < 2000; ++i) EngineLog("entry %d\n", i);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EngineLog("child\n");
    FlushEngineLog();  // must not wait for the parent's queue
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto messages = testing::LogMessages(ReadFile(dir_ / "debug.txt"));
  ASSERT_TRUE(messages);
  // Exactly one child entry is expected, and once it is removed the parent's entries must appear
  // once each, in order.
  EXPECT_EQ(std::erase(*messages, std::string("child\n")), 1u);
  EXPECT_EQ(*messages, Numbered(2000));
}

TEST(TickTest, IsMonotonicMilliseconds) {
  uint32_t a = TickCount();
  SleepMs(30);
  uint32_t b = TickCount();
  // The 25 to 1000 ms window allows for sleep granularity and scheduling; unsigned subtraction
  // stays correct across a wrap.
  EXPECT_GE(b - a, 25u);
  EXPECT_LT(b - a, 1000u);
}

}  // namespace
}  // namespace qelix::base
