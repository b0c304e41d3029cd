// The engine host under systemd: the socket unit names the path clients
// connect to, systemd binds it and starts torvaned with the listening
// socket as descriptor 3. Here the test does systemd's part.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/tests/host_fixture.h"

extern char** environ;

namespace qelix::host::testing {
namespace {

// The socket path of the unit's ListenStream=, with %t the runtime folder.
std::string UnitSocketPath() {
  std::ifstream unit(TORVANED_SOCKET_UNIT);
  const std::string key = "ListenStream=%t";
  for (std::string line; std::getline(unit, line);) {
    if (line.starts_with(key)) return std::getenv("XDG_RUNTIME_DIR") + line.substr(key.size());
  }
  return "";
}

int ListeningSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
    return -1;
  return fd;
}

// Starts torvaned as systemd does: `socket` as descriptor 3, LISTEN_FDS=1
// and LISTEN_PID naming the new process.
pid_t StartActivated(int socket) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("LISTEN_FDS=1");
  env.emplace_back("LISTEN_PID=" + std::string(20, '\0'));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* pid_digits = env.back().data() + std::strlen("LISTEN_PID=");
  char program[] = TORVANED_PATH;
  char* argv[] = {program, nullptr};
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe work after fork: the pid's digits by hand.
    char digits[20];
    int n = 0;
    for (pid_t pid = getpid(); pid > 0; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
    for (int i = 0; i < n; ++i) pid_digits[i] = digits[n - 1 - i];
    if (socket == 3) fcntl(3, F_SETFD, 0);
    else dup2(socket, 3);
    execve(program, argv, envp.data());
    _exit(127);
  }
  return child;
}

TEST_F(HostTest, HostServesTheSocketOfItsSystemdUnitAndLeavesItListening) {
  ASSERT_EQ(UnitSocketPath(), socket_) << "the unit's socket is not where clients connect";
  // Clients cannot start a host themselves here: only the handed-over socket serves.
  ASSERT_EQ(com::RegisterLocalServer(CLSID_KVRFlat, (root_ / "missing").string()), 0);
  const int manager = ListeningSocket(socket_);
  ASSERT_GE(manager, 0);
  const pid_t host = StartActivated(manager);
  ASSERT_GT(host, 0);
  {
    auto flat = NewEngine();
    ASSERT_TRUE(flat);
    const uint32_t id = Create(*flat, "books");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(flat->Disconnect(id), 0);
  }
  EXPECT_TRUE(WaitForHostExit());
  int status = -1;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The name still belongs to the manager's socket: the next client queues
  // there for the next host.
  const int client = com::ConnectUnixSocket(socket_);
  EXPECT_GE(client, 0);
  const int queued = accept4(manager, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  EXPECT_GE(queued, 0);
  for (int fd : {client, queued, manager})
    if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace qelix::host::testing
