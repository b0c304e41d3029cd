// A started engine in a temporary QELIX_HOME, with helpers to connect.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qelix/engine/kvr.h"
#include "qelix/engine/handshake.h"
#include "engine/base/log.h"
#include "engine/base/tick.h"
#include "engine/service/engine.h"

namespace qelix::service::testing {

namespace fs = std::filesystem;

// Gives each test a fresh engine. SetUp points QELIX_HOME at a temporary folder unique to the
// process and test, starts the engine and creates one IKVRFlat instance. TearDown releases that
// instance before shutting the engine down and deleting the folder. Helpers build database paths
// under dbs/<name>/, create or connect with credentials from MakeCredentials, write named
// documents, read user counts and read debug.txt after a flush. EventRecorder and Advise subscribe
// a recorder to an instance's connection point so tests can compare the events it receives.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("qxsvc." + std::to_string(getpid()) + "." +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run of the same test in the same process may have left.
    fs::remove_all(home_);
    fs::create_directories(home_);
    // Set before startup so the engine uses this folder.
    setenv("QELIX_HOME", home_.c_str(), 1);
    ASSERT_EQ(EngineStartup(), 0);
    flat_ = NewInstance();
  }
  void TearDown() override {
    // The instance is released before shutdown.
    flat_.reset();
    EngineShutdown();
    fs::remove_all(home_);
  }

  static std::shared_ptr<IKVRFlat> NewInstance() {
    std::shared_ptr<IKVRFlat> flat;
    EXPECT_EQ(com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &flat), 0);
    return flat;
  }

  // Restarts the engine as a new host process would.
  void Restart() {
    flat_.reset();
    EngineShutdown();
    ASSERT_EQ(EngineStartup(), 0);
    flat_ = NewInstance();
  }

  std::string DbPath(const std::string& name) const {
    // For example, "db" becomes <home>/dbs/db/db.kvr.
    return (home_ / "dbs" / name / (name + ".kvr")).string();
  }

  // Creates database `name` in its own folder; answers the connection.
  uint32_t Create(const std::string& name, IKVRFlat* flat = nullptr) {
    base::Credentials c = base::MakeCredentials();
    uint32_t id = 0;
    // Uses the instance passed in, or flat_ when none is given.
    EXPECT_EQ((flat ? flat : flat_.get())->CreateNew(c.login, c.password, DbPath(name), name, 0, &id), 0)
        << name;
    return id;
  }

  HRESULT Connect(const std::string& names, uint32_t* id, IKVRFlat* flat = nullptr) {
    base::Credentials c = base::MakeCredentials();
    return (flat ? flat : flat_.get())->Connect(c.login, c.password, names, 0, id);
  }

  // Writes a "Document" record in the creator's order: contents first,
  // then its "Name" member.
  void WriteNamedDocument(IKVRRecord& record, uint32_t id, const std::string& name, const std::string& text) {
    ASSERT_EQ(record.Create(id, std::string("Document"), 0), 0);
    ASSERT_EQ(record.SetContents(id, text, 0), 0);
    const com::Variant value = com::Variant::String(name);
    ASSERT_EQ(record.AddMember(id, std::string("Name"), &value, 0), 0);
    ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  }

  uint32_t Users(const std::string& name) {
    uint32_t v = 0;
    EXPECT_EQ(flat_->GetDWValueByName(name, 5, &v), 0) << name;
    return v;
  }

  std::string Log() const {
    // Flushed first so lines written just before the call are in the file.
    base::FlushEngineLog();
    std::ifstream in(home_ / "debug.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path home_;
  std::shared_ptr<IKVRFlat> flat_;
};

// Records every event it is told of.
class EventRecorder : public IKVREvents {
 public:
  struct Event {
    uint32_t event, param, param2;
    bool operator==(const Event&) const = default;
  };
  void* QueryInterface(const com::Guid& iid) override {
    // Answers only for the events interface and IUnknown.
    return iid == IKVREvents::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  HRESULT Notify(uint32_t event, uint32_t param, uint32_t param2) override {
    events.push_back({event, param, param2});
    return 0;
  }
  std::vector<Event> events;
};

inline std::shared_ptr<EventRecorder> Advise(const std::shared_ptr<IKVRFlat>& flat) {
  auto recorder = std::make_shared<EventRecorder>();
  auto point = com::QueryInterface<com::IConnectionPoint>(flat);
  uint32_t cookie = 0;
  // The cookie is not kept; the caller reads the recorder's events directly.
  EXPECT_EQ(point->Advise(recorder, &cookie), 0);
  return recorder;
}

}  // namespace qelix::service::testing
