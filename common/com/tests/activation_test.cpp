// Activation of a single-use class: every creation starts its own server
// process, which ends when its one client lets go of the object. And the
// listening socket a service manager hands over (socket activation).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/com/activation.h"
#include "common/com/local_server.h"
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

// A Unix stream socket bound to `path`, listening or not.
int UnixSocket(const std::string& path, bool listening) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (listening && listen(fd, 4) != 0) return -1;
  return fd;
}

// Descriptor 3 as a service manager leaves it, for one case; what was
// there before is put back.
class PassedDescriptor {
 public:
  explicit PassedDescriptor(int fd) : saved_(fcntl(3, F_DUPFD_CLOEXEC, 10)) {
    if (fd >= 0) dup2(fd, 3);
    else close(3);
  }
  ~PassedDescriptor() {
    if (saved_ >= 0) {
      dup2(saved_, 3);
      close(saved_);
    } else {
      close(3);
    }
  }

 private:
  int saved_;
};

TEST(ActivatedSocketTest, TakesOnlyOneListeningSocketPassedToThisProcess) {
  const fs::path root = fs::temp_directory_path() / ("qxas." + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string path = (root / "engine.sock").string();
  const int listening = UnixSocket(path, true);
  const int idle = UnixSocket((root / "idle.sock").string(), false);
  ASSERT_GE(listening, 0);
  ASSERT_GE(idle, 0);
  const std::string self = std::to_string(getpid());
  struct Case {
    const char* what;
    int fd;
    std::string pid;
    const char* count;
    bool taken;
  } cases[] = {
      {"a listening socket for this process", listening, self, "1", true},
      {"variables meant for the parent", listening, std::to_string(getppid()), "1", false},
      {"more sockets than one", listening, self, "2", false},
      {"a socket that does not listen", idle, self, "1", false},
      {"no descriptor 3", -1, self, "1", false},
  };
  for (const Case& c : cases) {
    PassedDescriptor passed(c.fd);
    setenv("LISTEN_PID", c.pid.c_str(), 1);
    setenv("LISTEN_FDS", c.count, 1);
    std::string got;
    EXPECT_EQ(ActivatedSocket(&got), c.taken ? 3 : -1) << c.what;
    if (c.taken) EXPECT_EQ(got, path);
    // A child of this process must not take the socket for its own.
    EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr) << c.what;
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr) << c.what;
  }
  close(listening);
  close(idle);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qelix::com::testing
