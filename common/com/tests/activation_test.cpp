// Activation of a single-use class: every creation starts its own server
// process, which ends when its one client lets go of the object.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/com/activation.h"
#include "common/com/tests/child_reports.h"
#include "common/com/tests/private_runtime.h"
#include "common/com/tests/who.h"

namespace qelix::com::testing {
namespace {

namespace fs = std::filesystem;

// True while process `pid` runs (a zombie counts as ended).
bool Running(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool Ends(uint32_t pid) {
  for (int i = 0; i < 250; ++i) {
    if (!Running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(SingleUseActivationTest, EveryCreationHasItsOwnProcessUntilReleased) {
  const fs::path root = fs::temp_directory_path() / ("qxsu." + std::to_string(getpid()));
  UsePrivateRuntime(root);
  SendChildReportsTo(root);
  ASSERT_EQ(RegisterLocalServer(kWhoClass, WHO_SERVER_PATH, true), 0);
  RegisterWhoRemoting();

  std::shared_ptr<IUnknown> first, second;
  std::string error;
  ASSERT_EQ(CreateLocalServerObject(kWhoClass, &first, &error), S_OK) << error;
  ASSERT_EQ(CreateLocalServerObject(kWhoClass, &second, &error), S_OK) << error;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(QueryInterface<IWho>(first)->ProcessId(&a), S_OK);
  ASSERT_EQ(QueryInterface<IWho>(second)->ProcessId(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_NE(a, static_cast<uint32_t>(getpid()));
  EXPECT_TRUE(Running(a));
  EXPECT_TRUE(Running(b));

  first.reset();
  EXPECT_TRUE(Ends(a)) << "the first server outlived its client";
  EXPECT_TRUE(Running(b));
  uint32_t again = 0;
  EXPECT_EQ(QueryInterface<IWho>(second)->ProcessId(&again), S_OK);
  EXPECT_EQ(again, b);
  second.reset();
  EXPECT_TRUE(Ends(b)) << "the second server outlived its client";

  // Nothing of either server is left in the runtime folder.
  EXPECT_TRUE(fs::is_empty(root / "run" / "qelix"));
  EXPECT_EQ(ChildReports(root), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qelix::com::testing
