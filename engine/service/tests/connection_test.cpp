// Connections: handshake, caller identity, the Id model, multi-database
// connections, events and the instance lifecycle.
#include <chrono>
#include <thread>

#include "common/registry/registry.h"
#include "engine/service/engine_state.h"
#include "engine/service/kvrflat.h"
#include "engine/service/tests/engine_fixture.h"

namespace qelix::service::testing {
namespace {

// Drives the connection calls of IKVRFlat through the fixture. The tests cover handshake
// credentials built from the current tick, caller identity taken from a call context, ids that are
// checked and whose table slots are reused, connections spanning several databases, disconnect
// events delivered to the advising instance, TerminateOperation, and two threads using separate
// instances at once. Checks read the engine's shared state under its lock, or the debug log.
TEST_F(EngineTest, HandshakeAdmitsOnlyFreshTokens) {
  Create("db");
  const base::HandshakeKeys keys = base::LoadHandshakeKeys();
  const uint32_t now = base::TickCount();
  struct {
    const char* what;
    base::Credentials credentials;
    HRESULT expected;
  } cases[] = {
      {"fresh", base::MakeCredentials(keys, now), 0},
      {"stale", base::MakeCredentials(keys, now - 2500), com::E_ACCESSDENIED},
      {"future", base::MakeCredentials(keys, now + 5000), com::E_ACCESSDENIED},
      {"garbage", {"zz", "zz"}, com::E_ACCESSDENIED},
  };
  for (const auto& t : cases) {
    uint32_t id = 0;
    EXPECT_EQ(flat_->Connect(t.credentials.login, t.credentials.password, "db", 0, &id), t.expected)
        << t.what;
    // An id is handed out only when Connect succeeds.
    EXPECT_EQ(id != 0, t.expected == 0) << t.what;
  }
  uint32_t id = 0;
  EXPECT_EQ(flat_->Connect(std::nullopt, std::nullopt, "db", 0, &id), com::E_ACCESSDENIED)
      << "absent strings do not open a connection";
  EXPECT_NE(Log().find("User has no access rights!\n"), std::string::npos);
}

TEST_F(EngineTest, TheHandshakeKeysAreSettings) {
  Create("db");
  // After the restart the engine uses the stored addend. Tokens made with the built-in keys are
  // refused, while the fixture's credentials still pass.
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HandshakeAddend",
                     registry::Value::Dword(77));
  Restart();
  uint32_t id = 0;
  base::HandshakeKeys builtin = base::kDefaultHandshakeKeys;
  base::Credentials old = base::MakeCredentials(builtin, base::TickCount());
  EXPECT_EQ(flat_->Connect(old.login, old.password, "db", 0, &id), com::E_ACCESSDENIED);
  EXPECT_EQ(Connect("db", &id), 0);
}

// A host that cannot tell who calls.
class NoCaller : public com::ComponentContext {
 public:
  std::optional<com::CallContext> CurrentCall() const override { return std::nullopt; }
};

TEST_F(EngineTest, CallerIdentityComesFromTheCallContext) {
  std::shared_ptr<com::IUnknown> object;
  // A null context is refused outright. A context that reports no current call lets the object be
  // created, but then Connect and CreateNew return -3 and log the message.
  EXPECT_EQ(KVRFlat::CreateObject(nullptr, &object), com::CONTEXT_E_NOCONTEXT);
  ASSERT_EQ(KVRFlat::CreateObject(std::make_shared<NoCaller>(), &object), 0);
  auto anonymous = com::QueryInterface<IKVRFlat>(object);
  Create("db");
  uint32_t id = 0;
  base::Credentials c = base::MakeCredentials();
  EXPECT_EQ(anonymous->Connect(c.login, c.password, "db", 0, &id), -3);
  EXPECT_EQ(anonymous->CreateNew(c.login, c.password, DbPath("x"), "x", 0, &id), -3);
  EXPECT_NE(Log().find("Security in COM+ must be enabled!!!\n"), std::string::npos);

  // A host-supplied context names the caller.
  com::CallContext who;
  who.accountName = "box\\alice";
  // While the scope lives, this context is the current call, so the connection and the log carry
  // its account name.
  com::CallContextScope scope(who);
  ASSERT_EQ(Connect("db", &id), 0);
  EXPECT_NE(Log().find("Connecting: box\\alice\n"), std::string::npos);
  EXPECT_NE(Log().find("User box\\alice has following access rights: 7\n"), std::string::npos);
  EngineLock lock = LockEngine();
  EXPECT_EQ(State().connections.back().userName, "box\\alice");
}

TEST_F(EngineTest, UnknownIdsPauseAndFreedElementsAreReused) {
  uint32_t first = Create("db");
  uint32_t second = 0;
  ASSERT_EQ(Connect("db", &second), 0);
  auto start = std::chrono::steady_clock::now();
  // An unknown id is answered with -1 only after a pause of at least about 290 ms; id 0 also gives
  // -1.
  EXPECT_EQ(flat_->Disconnect(0x12345678), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_EQ(flat_->Disconnect(0), -1);

  // Measured inside a lambda so that the lock is released before Disconnect runs.
  size_t table_size = [] {
    EngineLock lock = LockEngine();
    return State().connections.size();
  }();
  ASSERT_EQ(flat_->Disconnect(first), 0);
  EXPECT_EQ(flat_->Disconnect(first), -1) << "a freed number is gone";
  uint32_t third = 0;
  ASSERT_EQ(Connect("db", &third), 0);
  // The freed slot 0 is taken again and the table does not grow, but the new connection gets a
  // different number.
  EXPECT_NE(third, first);
  EngineLock lock = LockEngine();
  EXPECT_EQ(State().connections.size(), table_size);
  EXPECT_EQ(State().connections[0].id, third) << "the freed element is taken again";
}

TEST_F(EngineTest, ConnectOpensUpToSixteenDatabases) {
  std::string names;
  for (int i = 0; i < 17; ++i) {
    std::string name = "db" + std::to_string(i);
    // Each database is created and its connection closed, leaving 17 names joined by ";".
    ASSERT_EQ(flat_->Disconnect(Create(name)), 0);
    names += (i ? ";" : "") + name;
  }
  uint32_t id = 0;
  ASSERT_EQ(Connect(names, &id), 0);
  uint32_t users = 0;
  flat_->GetDWValue(id, 5, &users);
  EXPECT_EQ(users, 16u);
  EXPECT_EQ(Users("db15"), 1u);
  EXPECT_EQ(Users("db16"), 0u) << "names after the 16th are ignored";
  uint32_t size_low = 0;
  // Code 4097 adds up the main file sizes: 16 fresh files of 2048 bytes each.
  flat_->GetDWValue(id, 4097, &size_low);
  EXPECT_EQ(size_low, 16u * 2048) << "main file sizes add up";
  Variant path;
  ASSERT_EQ(flat_->GetValue(id, "BasePath", &path), 0);
  EXPECT_EQ(path.str(), DbPath("db0")) << "single-database values use the first";

  // An unknown second name undoes the first open.
  uint32_t none = 0;
  // A failed open of "nosuch" undoes db0's open, so db0 and db1 keep only the first connection's
  // user.
  EXPECT_EQ(Connect("db0;nosuch;db1", &none), -1);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(Users("db0"), 1u);
  EXPECT_EQ(Users("db1"), 1u);
  ASSERT_EQ(flat_->Disconnect(id), 0);
  EXPECT_EQ(Users("db0"), 0u);
}

TEST_F(EngineTest, DisconnectTellsTheOwnerOnly) {
  auto other = NewInstance();
  auto mine = Advise(flat_);
  auto theirs = Advise(other);
  uint32_t id = Create("db");
  uint32_t id2 = 0;
  ASSERT_EQ(Connect("db", &id2, other.get()), 0);
  ASSERT_EQ(flat_->Disconnect(id), 0);
  EXPECT_EQ(mine->events, (std::vector<EventRecorder::Event>{{KVR_EVENT_DISCONNECTED, id, 0}}));
  EXPECT_TRUE(theirs->events.empty());

  // Released without Disconnect: the database stays open; a later
  // Disconnect through another instance closes it and tells nobody.
  other.reset();
  EXPECT_EQ(Users("db"), 1u);
  ASSERT_EQ(flat_->Disconnect(id2), 0);
  EXPECT_EQ(Users("db"), 0u);
  EXPECT_EQ(mine->events.size(), 1u);
}

TEST_F(EngineTest, TerminateOperationDisconnectsTheOthersOfTheDatabase) {
  auto other = NewInstance();
  auto theirs = Advise(other);
  uint32_t mine = Create("a");
  ASSERT_EQ(flat_->Disconnect(Create("b")), 0);
  uint32_t same = 0, elsewhere = 0;
  ASSERT_EQ(Connect("a", &same, other.get()), 0);
  ASSERT_EQ(Connect("b;a", &elsewhere, other.get()), 0);
  // Operation 4 closes the other connections whose first database is a. "b;a" stays, because its
  // first database is b.
  EXPECT_EQ(flat_->TerminateOperation(mine, 4, 0), 0);
  EXPECT_EQ(theirs->events, (std::vector<EventRecorder::Event>{{KVR_EVENT_DISCONNECTED, same, 0}}));
  EXPECT_EQ(Users("a"), 2u) << "mine and the one whose first database is b";
  EXPECT_EQ(flat_->TerminateOperation(0x7777, 4, 0), com::E_ACCESSDENIED);
  EXPECT_EQ(flat_->TerminateOperation(0, 3, 0), 0);
  EXPECT_EQ(flat_->TerminateOperation(mine, 9, 0), -1);
  {
    EngineLock lock = LockEngine();
    // The marker is set by hand; while it is nonzero, operation 3 returns -1, and operation 2
    // resets it to 0.
    State().catalogue[0]->vocabularyThreadMarker = 1;
  }
  EXPECT_EQ(flat_->TerminateOperation(0, 3, 0), -1) << "a build is running";
  EXPECT_EQ(flat_->TerminateOperation(mine, 2, 0), 0);
  EngineLock lock = LockEngine();
  EXPECT_EQ(State().catalogue[0]->vocabularyThreadMarker, 0u);
}

TEST_F(EngineTest, TwoClientThreadsAtOnceKeepTheTablesWhole) {
  ASSERT_EQ(flat_->Disconnect(Create("shared")), 0);
  // Each thread uses its own instance for 60 rounds. Every tenth round adds a database at a path
  // that does not exist, 6 per thread.
  auto worker = [&](int seed) {
    auto flat = NewInstance();
    for (int i = 0; i < 60; ++i) {
      uint32_t id = 0;
      ASSERT_EQ(Connect("shared", &id, flat.get()), 0);
      uint32_t v = 0;
      flat->GetDWValue(id, 0, &v);
      EXPECT_EQ(v & 1u, 1u);
      if (i % 10 == 0)
        flat->AddDataBase("/nowhere/" + std::to_string(seed) + "_" + std::to_string(i) + ".kvr",
                          "t" + std::to_string(seed) + "_" + std::to_string(i), 0);
      std::string name;
      flat->EnumDataBases(static_cast<uint32_t>(i % 3), &name);
      ASSERT_EQ(flat->Disconnect(id), 0);
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(Users("shared"), 0u);
  std::string name;
  EXPECT_EQ(flat_->EnumDataBases(12, &name), 0);
  // Entries 0 to 12 exist: "shared" plus the 12 added entries.
  EXPECT_EQ(flat_->EnumDataBases(13, &name), -1) << "1 + 2 x 6 entries";
}

}  // namespace
}  // namespace qelix::service::testing
