// The catalogue: persistence, adding, creating, dropping, deleting,
// closing; bad names; the log lines.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "common/registry/registry.h"
#include "engine/base/tests/log_entries.h"
#include "engine/service/engine_state.h"
#include "engine/service/tests/engine_fixture.h"
#include "qelix/engine/codes.h"

namespace qelix::service::testing {
namespace {

// Enumerates from index 0 until EnumDataBases returns nonzero, keeping the engine's order.
std::vector<std::string> Names(IKVRFlat& flat) {
  std::vector<std::string> out;
  std::string name;
  for (uint32_t n = 0; flat.EnumDataBases(n, &name) == 0; ++n) out.push_back(name);
  return out;
}

// A database given Flags 0x10 is listed while the engine runs but is gone after Restart. The other
// is found under the SNL key with its path and comes back with Flags 0. Reading "FLAGS" in upper
// case exercises the case-insensitive name.
TEST_F(EngineTest, CatalogueOutlivesARestartExceptFlag0x10) {
  uint32_t keep = Create("keep");
  uint32_t temp = Create("temp");
  ASSERT_EQ(flat_->SetValue(temp, "Flags", Variant::UI4(0x10)), 0);
  ASSERT_EQ(flat_->Disconnect(keep), 0);
  EXPECT_EQ(Names(*flat_), (std::vector<std::string>{"keep", "temp"})) << "usable while running";
  Restart();
  EXPECT_EQ(Names(*flat_), (std::vector<std::string>{"keep"}));
  auto snl = registry::GetString(registry::Hive::kLocalMachine, "Software\\KVR\\SNL", "keep");
  EXPECT_EQ(snl, DbPath("keep"));
  uint32_t id = 0;
  ASSERT_EQ(Connect("keep", &id), 0);
  Variant flags;
  ASSERT_EQ(flat_->GetValue(id, "FLAGS", &flags), 0);
  EXPECT_EQ(flags, Variant::UI4(0));
}

TEST_F(EngineTest, AddDataBaseRefusesTakenNamesAndPaths) {
  const std::string path = (home_ / "Data" / "a.kvr").string();
  std::string other_case = path;
  // Replaces the last 10 characters, "Data/a.kvr", with "DATA/A.KVR", so this path differs from
  // `path` only in letter case.
  other_case.replace(other_case.size() - 10, 10, "DATA/A.KVR");
  EXPECT_EQ(flat_->AddDataBase(path, "a", 0), 0);
  EXPECT_FALSE(fs::exists(path)) << "the files are not looked at";
  // A taken name is refused even when the path is new. The next two calls show that a path equal
  // ignoring case, and a name equal ignoring ASCII case, are refused as well.
  EXPECT_EQ(flat_->AddDataBase((home_ / "other.kvr").string(), "a", 0), com::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(flat_->AddDataBase(other_case, "b", 0), com::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(flat_->AddDataBase((home_ / "b.kvr").string(), "A", 0), com::ERROR_ALREADY_EXISTS)
      << "the saved catalogue could not hold both a and A";
  EXPECT_EQ(flat_->AddDataBase((home_ / "b.kvr").string(), "\xd0\x91", 0), 0);
  EXPECT_EQ(flat_->AddDataBase((home_ / "c.kvr").string(), "\xd0\xb1", 0), 0)
      << "Cyrillic letter case is kept apart";
  uint32_t id = 0;
  // Adding compares names ignoring case, but Connect matches exactly, so "A" does not find "a".
  EXPECT_EQ(Connect("A", &id), -1) << "lookups stay case-sensitive";
  Restart();
  EXPECT_EQ(Names(*flat_), (std::vector<std::string>{"a", "\xd0\x91", "\xd0\xb1"}));
}

// A bare file name is created under the home folder as a 2048-byte file. A second CreateNew with a
// known name reopens that database whatever path it is given, adding a user. ".." is refused with
// -2.
TEST_F(EngineTest, CreateNewPutsBareNamesUnderDefPathAndReopensKnownOnes) {
  base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  ASSERT_EQ(flat_->CreateNew(c.login, c.password, "bare.kvr", "bare", 0, &id), 0);
  EXPECT_TRUE(fs::exists(home_ / "bare.kvr"));
  EXPECT_EQ(fs::file_size(home_ / "bare.kvr"), 2048u);
  uint32_t again = 0;
  ASSERT_EQ(flat_->CreateNew(c.login, c.password, "/elsewhere/x.kvr", "bare", 0, &again), 0);
  EXPECT_NE(again, id);
  EXPECT_EQ(Users("bare"), 2u);
  EXPECT_NE(Log().find("Database already presents - opening:\n"), std::string::npos);
  EXPECT_EQ(flat_->CreateNew(c.login, c.password, "..", "dots", 0, &again), -2);
}

// "one" is removed from disk only, and the next CreateNew drops its entry while "two" and "three"
// keep their order.
TEST_F(EngineTest, DropMissingKeepsTheOthersInOrder) {
  for (const char* name : {"one", "two", "three"}) ASSERT_EQ(flat_->Disconnect(Create(name)), 0);
  fs::remove(DbPath("one"));
  Create("four");  // CreateNew drops missing entries first
  EXPECT_EQ(Names(*flat_), (std::vector<std::string>{"two", "three", "four"}));
}

// "gone" was created before "stays". Dropping it from the catalogue must leave the open connection
// reporting its own path, not another database's.
TEST_F(EngineTest, DroppingAnEntryKeepsConnectionsOnTheirDatabases) {
  ASSERT_EQ(flat_->Disconnect(Create("gone")), 0);
  uint32_t id = Create("stays");
  fs::remove(DbPath("gone"));
  Create("new");
  Variant path;
  ASSERT_EQ(flat_->GetValue(id, "BasePath", &path), 0);
  EXPECT_EQ(path.str(), DbPath("stays"));
}

// Two instances listen for events. The deleting instance sees its own connection disconnected,
// then the deletion. The other instance sees only the deletion. The own folder is removed when
// empty and kept, with a logged error, when it holds another file.
TEST_F(EngineTest, HardDeleteRemovesFilesAndAnEmptyOwnFolder) {
  auto other = NewInstance();
  auto mine = Advise(flat_);
  auto theirs = Advise(other);
  uint32_t id = Create("doomed");
  ASSERT_EQ(flat_->Disconnect(Create("kept")), 0);
  std::ofstream(fs::path(DbPath("kept")).parent_path() / "notes.txt") << "mine";
  mine->events.clear();

  EXPECT_EQ(flat_->HardDeleteDataBase(std::nullopt, std::nullopt, "nosuch", 0), -1);
  EXPECT_TRUE(mine->events.empty()) << "no event for an unknown name";

  ASSERT_EQ(flat_->HardDeleteDataBase(std::nullopt, std::nullopt, "doomed", 0), 0);
  // If the folder still exists, the failure message names one of the entries left in it.
  EXPECT_FALSE(fs::exists(fs::path(DbPath("doomed")).parent_path()))
      << fs::directory_iterator(fs::path(DbPath("doomed")).parent_path())->path();
  EXPECT_EQ(mine->events, (std::vector<EventRecorder::Event>{
                              {KVR_EVENT_DISCONNECTED, id, 0}, {KVR_EVENT_DATABASE_DELETED, 0, 0}}));
  EXPECT_EQ(theirs->events, (std::vector<EventRecorder::Event>{{KVR_EVENT_DATABASE_DELETED, 0, 0}}));
  EXPECT_EQ(flat_->Disconnect(id), -1);

  ASSERT_EQ(flat_->HardDeleteDataBase(std::nullopt, std::nullopt, "kept", 0), 0);
  fs::path folder = fs::path(DbPath("kept")).parent_path();
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_FALSE(fs::exists(DbPath("kept")));
  EXPECT_NE(Log().find("Error removing database directory " + folder.string() + ": 0x27\n"),
            std::string::npos)
      << "ENOTEMPTY";
  EXPECT_TRUE(Names(*flat_).empty());
}

// An unknown id is refused. A connection's id closes its database for every user. Id 0 closes
// every database not flagged busy. "b" was created second, so it is catalogue entry 1.
TEST_F(EngineTest, CloseAllClosesWhateverTheUserCount) {
  uint32_t a = Create("a");
  uint32_t a2 = 0, b = Create("b");
  ASSERT_EQ(Connect("a", &a2), 0);
  EXPECT_EQ(Users("a"), 2u);
  EXPECT_EQ(flat_->CloseAll(0x4242), -1);
  ASSERT_EQ(flat_->CloseAll(a), 0);
  EXPECT_EQ(Users("a"), 0u);
  EXPECT_EQ(flat_->Disconnect(a2), -1) << "its connections went with it";
  {
    EngineLock lock = LockEngine();
    // The engine lock is held while the state is changed directly from the test.
    State().catalogue[1]->status |= KVR_FLAG_BUSY;
  }
  ASSERT_EQ(flat_->CloseAll(0), 0);
  EXPECT_EQ(Users("b"), 1u) << "a busy database stays open";
  // Closing by a busy database's own connection is refused too, and only the log shows it.
  EXPECT_EQ(flat_->CloseAll(b), 0);
  EXPECT_EQ(Users("b"), 1u);
  EXPECT_NE(Log().find("Can't close database: index is created!\n"), std::string::npos);
}

// 255-character names are accepted and 256-character ones refused, as are overlong paths, absent
// arguments and names the conversion cannot hold. None of these adds an entry.
TEST_F(EngineTest, OverlongAndAbsentArgumentsAreRefusedCleanly) {
  const std::string long_name(256, 'n');
  const std::string cut_name(255, 'n');
  base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  // Adds a 50-character name, so with the 255-character one the catalogue ends with two entries.
  ASSERT_EQ(flat_->Disconnect(Create(cut_name.substr(0, 50))), 0);
  ASSERT_EQ(flat_->AddDataBase("/x/" + cut_name.substr(0, 200) + ".kvr", cut_name, 0), 0);
  EXPECT_EQ(flat_->AddDataBase("/x/y.kvr", long_name, 0), com::E_INVALIDARG);
  EXPECT_EQ(flat_->AddDataBase("/x/" + long_name + ".kvr", "y", 0), com::E_INVALIDARG);
  EXPECT_EQ(flat_->CreateNew(c.login, c.password, DbPath("z"), long_name, 0, &id), com::E_INVALIDARG);
  // A 256-character lookup must not match the stored 255-character name by its prefix.
  EXPECT_EQ(Connect(long_name, &id), -1) << "never cut into the 255-character name";
  EXPECT_EQ(flat_->AddDataBase("/x/w.kvr", "\xe4\xb8\xad", 0), com::E_INVALIDARG)
      << "a name Windows-1251 cannot hold";
  EXPECT_EQ(flat_->AddDataBase(std::nullopt, std::nullopt, 0), com::E_INVALIDARG);
  EXPECT_EQ(flat_->CreateNew(c.login, c.password, std::nullopt, std::nullopt, 0, &id),
            com::E_INVALIDARG);
  EXPECT_EQ(Connect("", &id), -1);
  EXPECT_EQ(flat_->Connect(c.login, c.password, std::nullopt, 0, &id), -1);
  EXPECT_EQ(flat_->Connect(c.login, c.password, "x", 0, nullptr), com::E_POINTER);
  EXPECT_EQ(flat_->HardDeleteDataBase(std::nullopt, std::nullopt, std::nullopt, 0), -1);
  EXPECT_EQ(flat_->EnumDataBases(0, nullptr), -1);
  EXPECT_EQ(flat_->GetDWValueByName(std::nullopt, 5, nullptr), -1);
  EXPECT_EQ(flat_->GetValueByName(std::nullopt, "Flags", nullptr), com::E_POINTER);
  uint32_t v = 99;
  EXPECT_EQ(flat_->GetDWValueByName("nosuch", 5, &v), -1);
  // The output is cleared even though the lookup fails.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Names(*flat_).size(), 2u);
}

TEST_F(EngineTest, LogLinesCarryThePrefixAndTheDocumentedWords) {
  uint32_t id = Create("db");
  ASSERT_EQ(flat_->Disconnect(id), 0);
  auto messages = base::testing::LogMessages(Log());
  ASSERT_TRUE(messages) << Log();
  const std::string path = DbPath("db");
  const std::vector<std::string> expected = {
      "CREATENEW\n",
      "Trying to create " + path + "\n",
      "Finding database: " + path + ", db in 0 databases\n",
      "Found: -1\n",
      "Not found, creating new:\n",
      "Creating new Database db - " + path + "\n",
      "Saving server params...\n{\n",
      "Database: db - " + path + "\n",
      "}\nSuccess!\n",
      "DISCONNECT\n",
      "Closing Database db with 0 records (0 users left)...\n{\n",
      "}\nSuccess!\n",
  };
  // The expected entries appear in this order (other entries may come between).
  auto it = messages->begin();
  // Each expected line is searched for after the previous match, so the order is checked while
  // unrelated lines in between are allowed.
  for (const std::string& want : expected) {
    it = std::find(it, messages->end(), want);
    ASSERT_NE(it, messages->end()) << "missing or out of order: " << want;
    ++it;
  }
}

TEST_F(EngineTest, EngineValuesOfAConnection) {
  uint32_t id = Create("db");
  uint32_t v = 0;
  flat_->GetDWValue(id, 0, &v);
  EXPECT_EQ(v, 0x01u) << "in use";
  flat_->GetDWValue(id, 8194, &v);
  EXPECT_EQ(v, 61404800u);
  flat_->GetDWValue(id, 8193, &v);
  EXPECT_EQ(v, 2048u / 2 + 204800);
  flat_->GetDWValue(id, 4104, &v);
  EXPECT_NE(v, 0u) << "LastModTime of the header record";
  // An unknown connection id leaves 0.
  flat_->GetDWValue(0x5555, 5, &v);
  EXPECT_EQ(v, 0u);
  // A null output pointer still answers 0.
  EXPECT_EQ(flat_->GetDWValue(id, 5, nullptr), 0);

  Variant value;
  ASSERT_EQ(flat_->GetValue(id, "FieldsValuesList", &value), 0);
  // Empty because the new connection has no current record.
  EXPECT_EQ(value, Variant::String(""));
  // The lower-case name works because the path names compare ignoring case. The file sits next to
  // the database file with its companion extension.
  ASSERT_EQ(flat_->GetValue(id, "vocpath", &value), 0);
  EXPECT_EQ(value.str(), (home_ / "dbs" / "db" / "db.voc").string());
  ASSERT_EQ(flat_->GetValue(id, "DateSortList", &value), 0);
  EXPECT_EQ(value.type(), com::VT_ARRAY | com::VT_UI4);

  // Other names are members of the header record.
  ASSERT_EQ(flat_->SetValue(id, "CrPath", Variant::String("/src")), 0);
  ASSERT_EQ(flat_->GetValue(id, "CrPath", &value), 0);
  EXPECT_EQ(value, Variant::String("/src"));
  // An absent name becomes empty and is refused before any header write. GetValue with it answers
  // 0 with an empty Variant.
  EXPECT_EQ(flat_->SetValue(id, std::nullopt, Variant::I4(1)), com::E_INVALIDARG);
  EXPECT_EQ(flat_->GetValue(id, std::nullopt, &value), 0);
  EXPECT_TRUE(value.IsEmpty());
  ASSERT_EQ(flat_->GetValueByName("db", "CrPath", &value), 0);
  EXPECT_EQ(value, Variant::String("/src"));
  ASSERT_EQ(flat_->SetValue(id, "Status", Variant::UI4(KVR_FLAG_NOREAD)), 0);
  uint32_t other = 0;
  // Another connection is refused while that status bit is set.
  EXPECT_EQ(Connect("db", &other), -1) << "KVR_FLAG_NOREAD refuses opening";
  EXPECT_NE(Log().find("SETVALUE Status = 0x2 (Type: 0x13) \n"), std::string::npos);

  // A member of a closed database is read from its header page.
  ASSERT_EQ(flat_->SetValue(id, "Status", Variant::UI4(0)), 0);
  ASSERT_EQ(flat_->Disconnect(id), 0);
  ASSERT_EQ(flat_->GetValueByName("db", "CrPath", &value), 0);
  EXPECT_EQ(value, Variant::String("/src"));
  EXPECT_EQ(flat_->GetValueByName("nosuch", "CrPath", &value), -1);
  // Once disconnected, the id is no longer a connection.
  EXPECT_EQ(flat_->SetValue(id, std::nullopt, Variant::I4(1)), com::E_ACCESSDENIED) << "disconnected";

  auto record = com::QueryInterface<IKVRRecord>(flat_);
  Variant untouched = Variant::I4(5);
  // The disconnected id gets 50, and the Variant passed in is left as it was.
  EXPECT_EQ(record->GetDocFileContents(id, &untouched), 50);
  EXPECT_EQ(untouched, Variant::I4(5));
}

}  // namespace
}  // namespace qelix::service::testing

namespace qelix::service::testing {
namespace {

// SaveDataBase answers 0 whatever happened; whether the page table reached
// the disk is a value of its own, also after the database was closed.
TEST_F(EngineTest, AFailedDatabaseSaveIsSeenInItsValueAndTheLog) {
  // The record is written into memory before the page table write is blocked.
  const uint32_t id = Create("unsaved");
  ASSERT_EQ(flat_->WriteRecordAsText(id, "<o:Doc><o:Name>kept</o:Name></o:Doc>"), 0);
  // A folder where the new page table goes stops the write, even for root.
  const fs::path blocked = fs::path(DbPath("unsaved")).replace_extension(".dbp.new");
  ASSERT_TRUE(fs::create_directories(blocked / "blocker"));
  uint32_t failed = 0;
  EXPECT_EQ(flat_->SaveDataBase(id, 0), 0);
  flat_->GetDWValue(id, engine::value::kSaveFailed, &failed);
  EXPECT_EQ(failed, 1u);
  EXPECT_NE(Log().find("Can't write the page table of database 'unsaved'! 1 record(s) added"), std::string::npos);
  EXPECT_EQ(flat_->Disconnect(id), 0);
  // The flag is still readable by name after the close, which also failed to write.
  flat_->GetDWValueByName("unsaved", engine::value::kSaveFailed, &failed);
  EXPECT_EQ(failed, 1u) << "the close could not write it either";
  EXPECT_NE(Log().find("Database 'unsaved' handles are Closed, but its files are not all written!"),
            std::string::npos);

  // After the blocker is removed the database opens again. Only the record written in the new
  // session is counted, so the one from the failed session did not survive.
  fs::remove_all(blocked);
  uint32_t again = 0, records = 0;
  ASSERT_EQ(Connect("unsaved", &again), 0);
  ASSERT_EQ(flat_->WriteRecordAsText(again, "<o:Doc><o:Name>saved</o:Name></o:Doc>"), 0);
  EXPECT_EQ(flat_->SaveDataBase(again, 0), 0);
  flat_->GetDWValue(again, engine::value::kSaveFailed, &failed);
  EXPECT_EQ(failed, 0u);
  flat_->NumberOfRecords(again, &records);
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(flat_->Disconnect(again), 0);
}

// With a plain file where the registry folder belongs, AddDataBase still answers 0 and the new
// entry is listed from memory. The stored SNL key keeps only the earlier catalogue.
TEST_F(EngineTest, AFailedSaveKeepsTheCatalogueInMemory) {
  ASSERT_EQ(flat_->Disconnect(Create("first")), 0);
  // A plain file where the store's folder belongs makes every save fail.
  fs::rename(home_ / "registry", home_ / "registry.away");
  std::ofstream(home_ / "registry") << "in the way";
  EXPECT_EQ(flat_->AddDataBase((home_ / "second.kvr").string(), "second", 0), 0);
  EXPECT_EQ(Names(*flat_), (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(Log().find("Can't create REG Key: HKEY_CURENT_USER\\SOFTWARE\\KVR! Error: 0x"),
            std::string::npos);
  fs::remove(home_ / "registry");
  fs::rename(home_ / "registry.away", home_ / "registry");
  const char* snl = "Software\\KVR\\SNL";
  EXPECT_TRUE(registry::GetString(registry::Hive::kLocalMachine, snl, "first"));
  EXPECT_FALSE(registry::GetString(registry::Hive::kLocalMachine, snl, "second"))
      << "the stored catalogue is the old one";
}

}  // namespace
}  // namespace qelix::service::testing

namespace qelix::service::testing {
namespace {

TEST_F(EngineTest, AnEngineKilledWhileSavingLeavesALoadableCatalogue) {
  ASSERT_EQ(flat_->Disconnect(Create("base")), 0);
  for (int round = 0; round < 5; ++round) {
    // The child inherits the engine instance and adds databases in an endless loop, ending only
    // when it is killed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i)
        flat_->AddDataBase((home_ / ("r" + std::to_string(round) + "_" + std::to_string(i) + ".kvr")).string(),
                           "r" + std::to_string(round) + "_" + std::to_string(i), 0);
    }
    // Each round lets the child run a little longer: 20, 27, 34, 41, then 48 milliseconds.
    usleep(20000 + round * 7000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // What a restarted engine would load.
  registry::HiveData stored;
  ASSERT_EQ(registry::Read(registry::Hive::kLocalMachine, &stored), 0);
  auto values = stored.Values("Software\\KVR\\SNL");
  // At least one entry beyond "base" must have been stored by a killed child.
  ASSERT_GT(values.size(), 1u) << "the killed engines did save";
  EXPECT_EQ(values[0].first, "base");
  // Every stored entry must pair its name with the matching path, so no write was left half done.
  for (size_t n = 1; n < values.size(); ++n)
    EXPECT_EQ(values[n].second.data, (home_ / (values[n].first + ".kvr")).string()) << "entries are whole";
}

}  // namespace
}  // namespace qelix::service::testing
