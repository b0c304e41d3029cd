// Test support for the virtual folder: a private QELIX_HOME and runtime
// folder with the real engine host (torvaned) registered, and a client to
// fill and check databases. The host exits when idle; Finish() waits for
// that, which also proves that every program the test started let go of it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/com/activation.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/child_reports.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/client.h"

namespace qelix::fendrel::testing {

namespace fs = std::filesystem;

using com::testing::Outcome;
using com::testing::ReadAll;
using com::testing::RunProgram;
using com::testing::Start;
using com::testing::Wait;
using com::testing::WriteFile;

inline std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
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

  static pid_t HostPid() { return com::testing::ServerPid(CLSID_KVRFlat); }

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
