// Test support for the virtual folder: a private QELIX_HOME and runtime
// folder with the real engine host (torvaned) registered, a client to fill
// and check databases, and running programs with a time limit. The host
// exits when idle; TearDownSuite() waits for that, which also proves that
// every program the test started let go of it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/com/activation.h"
#include "common/com/tests/child_reports.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/client.h"

namespace qelix::fendrel::testing {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  bool timed_out = false;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Starts `args` (no shell) with stdout and stderr going to files in `scratch`.
inline pid_t Start(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path out = scratch / "out.txt", err = scratch / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Waits for `child` at most `seconds`; a child still running then is killed.
inline Outcome Wait(pid_t child, const fs::path& scratch, int seconds) {
  Outcome run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return run;
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timed_out && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(scratch / "out.txt");
  run.err = ReadAll(scratch / "err.txt");
  return run;
}

inline Outcome RunProgram(const std::vector<std::string>& args, const fs::path& scratch, int seconds = 60) {
  return Wait(Start(args, scratch), scratch, seconds);
}

// The engine host in a private home, and a client of it.
class EngineHost {
 public:
  // Makes the private home under /tmp named after `tag` and this process.
  explicit EngineHost(const std::string& tag)
      : root_(fs::path("/tmp") / (tag + "." + std::to_string(getpid()))) {
    com::testing::UsePrivateRuntime(root_);
    com::testing::SendChildReportsTo(root_);
    fs::create_directories(root_ / "scratch");
    registered_ = com::RegisterLocalServer(CLSID_KVRFlat, TORVANED_PATH) == 0 &&
                  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host",
                                     "IdleSeconds", registry::Value::Dword(1)) == 0;
  }

  // Disconnects, waits for the host to exit and removes the home. False
  // when the host stayed (a client still holds it) or a child reported.
  bool Finish(std::string* why) {
    connections_.clear();
    client_.reset();
    const bool gone = com::testing::WaitForServerExit(CLSID_KVRFlat, 15);
    const std::string reports = com::testing::ChildReports(root_);
    if (!gone) *why = "the engine host did not exit when idle";
    if (!reports.empty()) *why += reports;
    fs::remove_all(root_);
    return gone && reports.empty();
  }

  // Forgets the client and its connections (after the host was killed).
  void DropClient() {
    connections_.clear();
    client_.reset();
  }

  // The running host's process id, from the peer credentials of a socket to it.
  static pid_t HostPid() {
    const int fd = com::ConnectUnixSocket(com::ServerSocketPath(CLSID_KVRFlat));
    if (fd < 0) return 0;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool ok = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    close(fd);
    return ok ? cred.pid : 0;
  }

  bool registered() const { return registered_; }
  const fs::path& root() const { return root_; }
  fs::path scratch() const { return root_ / "scratch"; }

  engine::Client& client() {
    if (!client_) {
      engine::Status s = engine::Client::ConnectHost(&client_);
      if (!s.ok()) throw std::runtime_error("no engine host: " + s.message());
    }
    return *client_;
  }

  // A new database `name`, kept connected for the test.
  engine::Connection& Create(const std::string& name) {
    std::unique_ptr<engine::Connection> connection;
    const std::string path = (root_ / "home" / "dbs" / name / (name + ".kvr")).string();
    engine::Status s = client().Create(path, name, &connection);
    if (!s.ok()) throw std::runtime_error("cannot create " + name + ": " + s.message());
    connections_.push_back(std::move(connection));
    return *connections_.back();
  }

  // A connection to the catalogue database `name`.
  engine::Connection& Open(const std::string& name) {
    std::unique_ptr<engine::Connection> connection;
    engine::Status s = client().Open(name, &connection);
    if (!s.ok()) throw std::runtime_error("cannot open " + name + ": " + s.message());
    connections_.push_back(std::move(connection));
    return *connections_.back();
  }

 private:
  fs::path root_;
  bool registered_ = false;
  std::unique_ptr<engine::Client> client_;
  std::vector<std::unique_ptr<engine::Connection>> connections_;
};

}  // namespace qelix::fendrel::testing
