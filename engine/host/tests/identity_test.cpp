// Who may call: admission by peer user, and callers the host cannot name.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "common/com/local_server.h"
#include "common/com/remote.h"
#include "qelix/engine/handshake.h"
#include "engine/host/engine_host.h"
#include "engine/service/engine.h"

namespace qelix::host {
namespace {

namespace fs = std::filesystem;

// A uid with no account, so PeerContext cannot name it and its result has no account name.
constexpr unsigned kNamelessUid = 54321;  // no account on the test machines

TEST(PeerContextTest, AdmitsOwnUserRootAndListedOnes) {
  bool admitted = false;
  com::CallContext own = com::PeerContext(geteuid(), {}, &admitted);
  EXPECT_TRUE(admitted);
  EXPECT_EQ(own.accountName, com::AccountNameOf(geteuid()));
  // Root is admitted with an empty list, like the own user.
  com::PeerContext(0, {}, &admitted);
  EXPECT_TRUE(admitted);

  com::CallContext nameless = com::PeerContext(kNamelessUid, {}, &admitted);
  EXPECT_FALSE(admitted);
  EXPECT_FALSE(nameless.accountName);
  // A listed entry given as the uid's decimal text admits a caller that has no name.
  com::PeerContext(kNamelessUid, {"someone", std::to_string(kNamelessUid)}, &admitted);
  EXPECT_TRUE(admitted);
  // Skipped when the test itself runs as that uid, because the own user is admitted anyway and the
  // name listing would prove nothing.
  if (geteuid() != 65534) {
    com::PeerContext(65534, {"nobody"}, &admitted);  // listed by name
    EXPECT_TRUE(admitted);
  }
}

// An engine served over a socket pair to a caller of a given identity.
class UnidentifiedCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per process keeps parallel runs apart. QELIX_HOME must be set before EngineStartup.
    home_ = fs::temp_directory_path() / ("qxid." + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("QELIX_HOME", home_.c_str(), 1);
    ASSERT_EQ(service::EngineStartup(), 0);
    com::RegisterKVRRemoting();
  }
  void TearDown() override {
    service::EngineShutdown();
    fs::remove_all(home_);
  }

  std::shared_ptr<IKVRFlat> Serve(const com::CallContext& caller) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Only a caller without an account name gets the unidentified-call filter. A named caller goes
    // through the factory unfiltered.
    host_ = com::Link::Host(fds[0], caller, &HostFactory,
                            caller.accountName ? nullptr : com::Link::CallFilter(&AdmitUnidentifiedCall));
    // The thread holds its own copy of the link, so Serve keeps a live object while it runs.
    server_ = std::thread([link = host_] { link->Serve(); });
    client_ = com::Link::Client(fds[1]);
    std::shared_ptr<com::IUnknown> object;
    EXPECT_EQ(client_->CreateObject(CLSID_KVRFlat, &object), 0);
    return com::QueryInterface<IKVRFlat>(object);
  }
  void Stop() {
    // Closing the host link makes Serve return, so the join cannot block forever.
    host_->Close();
    server_.join();
  }

  fs::path home_;
  std::shared_ptr<com::Link> host_, client_;
  std::thread server_;
};

TEST_F(UnidentifiedCallerTest, GetsMinusThreeFromConnectAndNothingElse) {
  auto flat = Serve(com::CallContext{});
  ASSERT_TRUE(flat);
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  // CreateNew and Connect answer an unidentified caller with -3.
  EXPECT_EQ(flat->CreateNew(c.login, c.password, (home_ / "x.kvr").string(), std::string("x"), 0, &id), -3);
  EXPECT_EQ(flat->Connect(c.login, c.password, std::string("x"), 0, &id), -3);
  std::string name;
  // Every other call is refused with E_ACCESSDENIED.
  EXPECT_EQ(flat->EnumDataBases(0, &name), com::E_ACCESSDENIED);
  EXPECT_EQ(flat->HardDeleteDataBase(std::nullopt, std::nullopt, std::string("x"), 0),
            com::E_ACCESSDENIED);
  // The proxy is dropped before Stop closes the link it talks through.
  flat.reset();
  Stop();
}

TEST_F(UnidentifiedCallerTest, NamedCallerConnectsUnderItsAccount) {
  com::CallContext caller;
  caller.accountName = "box\\alice";
  auto flat = Serve(caller);
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  // The same call that gives -3 without a name succeeds and returns a non-zero id.
  EXPECT_EQ(flat->CreateNew(c.login, c.password, (home_ / "y.kvr").string(), std::string("y"), 0, &id), 0);
  EXPECT_NE(id, 0u);
  flat.reset();
  Stop();
}

}  // namespace
}  // namespace qelix::host
