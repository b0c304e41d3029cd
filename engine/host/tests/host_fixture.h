// A private QELIX_HOME and runtime folder with torvaned registered as the
// server of KVRFlat; clients create the engine through the local server.
// TearDown waits until the host has gone idle and exited (the tests set a
// one-second idle time), so every test also proves that its clients' ends
// were closed. In a sanitizer build the processes the tests start (the
// host, other clients) write their reports to files in the test's folder,
// since they have no terminal; TearDown fails the test with any report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "common/com/tests/child_reports.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"
#include "engine/host/host_settings.h"

namespace qelix::host::testing {

namespace fs = std::filesystem;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::path("/tmp") / ("qxh." + std::to_string(getpid()) + "." + std::to_string(++counter));
    com::testing::UsePrivateRuntime(root_);
    com::testing::SendChildReportsTo(root_);
    ASSERT_EQ(com::RegisterLocalServer(CLSID_KVRFlat, TORVANED_PATH), 0);
    ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, kHostKey, "IdleSeconds",
                                 registry::Value::Dword(1)),
              0);
    com::RegisterKVRRemoting();
    com::UseLocalServer(CLSID_KVRFlat);
    socket_ = com::ServerSocketPath(CLSID_KVRFlat);
  }

  void TearDown() override {
    EXPECT_TRUE(WaitForHostExit()) << "the host did not exit when idle";
    EXPECT_EQ(com::testing::ChildReports(root_), "");
    fs::remove_all(root_);
  }

  static bool WaitForHostExit() { return com::testing::WaitForServerExit(CLSID_KVRFlat, 10); }

  static std::shared_ptr<IKVRFlat> NewEngine() {
    std::shared_ptr<IKVRFlat> flat;
    EXPECT_EQ(com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat), 0);
    return flat;
  }

  std::string DbPath(const std::string& name) const {
    return (root_ / "home" / "dbs" / name / (name + ".kvr")).string();
  }

  uint32_t Create(IKVRFlat& flat, const std::string& name) {
    const base::Credentials c = base::MakeCredentials();
    uint32_t id = 0;
    EXPECT_EQ(flat.CreateNew(c.login, c.password, DbPath(name), name, 0, &id), 0) << name;
    return id;
  }

  static HRESULT Connect(IKVRFlat& flat, const std::string& names, uint32_t* id) {
    const base::Credentials c = base::MakeCredentials();
    return flat.Connect(c.login, c.password, names, 0, id);
  }

  fs::path root_;
  std::string socket_;
};

}  // namespace qelix::host::testing
