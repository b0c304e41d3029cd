// CombineDataBases through the engine object: record order, the target as
// a source, deleting the sources, refused starts, write failures, attached
// data and searches over the combined index.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <thread>

#include "common/registry/registry.h"
#include "engine/service/combine_databases.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/service/tests/search_vocabulary.h"
#include "engine/storage/attached_format.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {
namespace {

using com::Variant;

// Exercises CombineDataBases through the engine's flat interface: each test builds databases
// record by record, starts a combine, polls the target's busy bit until the background work ends,
// and then compares stored record bytes, counts, attached data, catalogue listing and log lines.
// CombineTest holds the record interface of the fixture's instance, plus helpers that read the
// catalogue under the engine lock, so checks on stored bytes see the files the engine itself
// holds. FileSizeLimit lowers the process file-size limit around a combine to force write errors.
// CombineSearchTest restarts the engine after installing a search vocabulary, then compares
// searches on each source with searches on the combined target.
class CombineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Taken from the instance the base SetUp just created, so records written through it go to
    // connections opened on flat_.
    record_ = com::QueryInterface<IKVRRecord>(flat_);
  }
  void TearDown() override {
    // Released before the base TearDown shuts the engine down and removes the home folder.
    record_.reset();
    EngineTest::TearDown();
  }

  void Write(uint32_t id, const std::string& name, const std::string& text) {
    WriteNamedDocument(*record_, id, name, text);
  }
  // A database of `count` records named prefix0, prefix1, ... whose texts
  // take `pages` contents pages each.
  uint32_t Filled(const std::string& name, const std::string& prefix, int count, int pages = 1) {
    const uint32_t id = Create(name);
    // Each text is pages * 2000 copies of one letter, cycling a..z by index. For example, with
    // pages 2, record 0 holds 4000 'a' and record 1 holds 4000 'b'.
    for (int i = 0; i < count; ++i)
      Write(id, prefix + std::to_string(i), std::string(pages * 2000, static_cast<char>('a' + i % 26)));
    return id;
  }
  // A failed read is recorded as a test failure without stopping the test, and returns 0.
  uint32_t Value(uint32_t id, uint32_t code) {
    uint32_t v = 0;
    EXPECT_EQ(flat_->GetDWValue(id, code, &v), 0);
    return v;
  }
  void WaitIdle(uint32_t id) {
    // Polls every 5 ms for at most 4000 rounds, about 20 seconds. The assert after the loop ends
    // only this helper, so callers carry on after a timeout.
    for (int i = 0; i < 4000 && (Value(id, 0) & KVR_FLAG_BUSY); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Value(id, 0) & KVR_FLAG_BUSY, 0u);
  }
  // Every record of a catalogue database as stored, header page and contents.
  std::vector<std::string> Records(const std::string& name) {
    // The catalogue is read under the engine lock so the records match the files the engine has
    // open.
    EngineLock lock = LockEngine();
    std::vector<std::string> out;
    for (auto& e : State().catalogue) {
      // Entries without open files are skipped, so a closed or removed database yields an empty
      // vector. A record that cannot be read becomes a placeholder string, so comparisons still
      // fail visibly.
      if (e->name != name || !e->files) continue;
      for (uint32_t r = 0; r < e->files->record_count(); ++r)
        out.push_back(e->files->ReadRecordBytes(r, 0, UINT32_MAX).value_or("(unreadable)"));
    }
    return out;
  }
  uint32_t Pages(uint32_t id) {
    uint32_t count = 0;
    EXPECT_EQ(com::QueryInterface<IKVRPage>(flat_)->GetPageCount(id, &count), 0);
    return count;
  }
  // Appends b after a, the order the combined target is expected to hold.
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Prefixes the bytes with an item header whose size field counts header plus payload. For
  // example, the 14 bytes "picture of ten" give a size of kItemHeaderSize + 14.
  static Variant Block(const std::string& bytes) {
    std::vector<uint8_t> block(storage::kItemHeaderSize + bytes.size());
    storage::EncodeItemHeader(storage::ItemHeader{2, static_cast<uint32_t>(block.size())}, block.data());
    std::copy(bytes.begin(), bytes.end(), block.begin() + storage::kItemHeaderSize);
    return Variant::UI1Array(std::move(block));
  }
  // True only when the lookup by name succeeds; the tests use it to see whether a deleted source
  // has left the catalogue.
  bool Listed(const std::string& name) {
    uint32_t v = 0;
    return flat_->GetDWValueByName(name, 5, &v) == 0;
  }

  std::shared_ptr<IKVRRecord> record_;
};

TEST_F(CombineTest, LargerSourceFirstIntoNewTarget) {
  // Whichever connection names it, the source with the larger main data
  // file comes first.
  for (bool larger_first : {true, false}) {
    SCOPED_TRACE(larger_first);
    // The tag keeps the names of the two passes apart, because the first pass's databases are
    // still there during the second.
    const std::string tag = larger_first ? "1" : "2";
    // Ten records of 2 pages each against five one-page records, so ten has the larger main data
    // file.
    const uint32_t ten = Filled("ten" + tag, "a", 10, 2);
    const uint32_t five = Filled("five" + tag, "b", 5);
    const uint32_t target = Create("target" + tag);
    // ten gets one data record; five gets a named data file and one data record. After the combine
    // they are expected as data records 0 and 1 of the target.
    ASSERT_EQ(flat_->AddDataRecord(ten, Block("picture of ten"), nullptr), 0);
    ASSERT_EQ(flat_->AddDataFile(five, std::string("docs/five.txt"), Block("file of five")), 0);
    ASSERT_EQ(flat_->AddDataRecord(five, Block("picture of five"), nullptr), 0);
    // Summed before the combine, for comparison with the target's code-1 value afterwards.
    const uint32_t total = Pages(ten) + Pages(five);

    ASSERT_EQ(larger_first ? flat_->CombineDataBases(ten, five, target, 0)
                           : flat_->CombineDataBases(five, ten, target, 0),
              0);
    WaitIdle(target);

    // In both passes the target holds ten's records followed by five's, whichever order the call
    // named them in.
    EXPECT_EQ(Records("target" + tag), Join(Records("ten" + tag), Records("five" + tag)));
    uint32_t n = 0;
    ASSERT_EQ(flat_->NumberOfRecords(target, &n), 0);
    EXPECT_EQ(n, 15u);
    EXPECT_EQ(Value(target, 1), total);
    // Zero after success; the write-failure tests expect 2 here.
    EXPECT_EQ(Value(target, 4), 0u);
    // Every status bit except bit 0 is clear on both sources and the target once the combine has
    // finished.
    for (uint32_t id : {ten, five, target}) EXPECT_EQ(Value(id, 0) & ~1u, 0u);
    // The data records of the first source keep their numbers; the
    // second's follow them.
    Variant v;
    ASSERT_EQ(flat_->GetDataRecord(target, 0, &v), 0);
    EXPECT_EQ(v.ui1_array(), Block("picture of ten").ui1_array());
    ASSERT_EQ(flat_->GetDataRecord(target, 1, &v), 0);
    EXPECT_EQ(v.ui1_array(), Block("picture of five").ui1_array());
    v = Variant();
    ASSERT_EQ(flat_->GetDataFile(target, std::string("docs/five.txt"), &v), 0);
    EXPECT_EQ(v.ui1_array(), Block("file of five").ui1_array());
    // The sources stay.
    EXPECT_EQ(Records("ten" + tag).size(), 10u);
    EXPECT_EQ(Records("five" + tag).size(), 5u);
  }
  // Read once after both passes. The log lines are matched exactly as the engine writes them.
  const std::string log = Log();
  for (const char* line : {"COMBINE DATABASES\n", "Combining DataBases width 10 and 5 records\n",
                           "Starting comb. asynchronially", "Combining indexes files...\n", "Combining .kvr files\n",
                           "Combinig page pointers .dbp\n", "Combinig data files .mds\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("Combining is not finished because of error!\n"), std::string::npos);
}

TEST_F(CombineTest, TargetEqualToSecondSourceGetsTheFirstAppended) {
  const uint32_t big = Filled("big", "a", 6, 3);
  const uint32_t small = Filled("small", "b", 2);
  // Computed before the combine. When the target is one of the sources, its own records stay in
  // front and the other source's follow, so small's 2 records come before big's 6 even though big
  // is larger.
  const std::vector<std::string> expected = Join(Records("small"), Records("big"));
  // With the delete flag, only the source that is not the target is removed.
  ASSERT_EQ(flat_->CombineDataBases(big, small, small, kCombineDeleteSources), 0);
  WaitIdle(small);
  EXPECT_EQ(Records("small"), expected);
  // Still readable after the database is closed and opened again.
  ASSERT_EQ(flat_->Disconnect(small), 0);
  uint32_t id = 0;
  ASSERT_EQ(Connect("small", &id), 0);
  EXPECT_EQ(Records("small"), expected);
  std::string text;
  // Index 7 is the last of 2 + 6 records, big's sixth record, named a5.
  ASSERT_EQ(flat_->ReadRecordAsText(id, 7, &text), 0);
  EXPECT_NE(text.find("a5"), std::string::npos);
  // The source that was not the target is gone.
  EXPECT_FALSE(Listed("big"));
  EXPECT_FALSE(fs::exists(DbPath("big")));
  (void)big;
}

TEST_F(CombineTest, DeleteFlagRemovesBothSourcesAfterSuccess) {
  const uint32_t a = Filled("first", "a", 3);
  const uint32_t b = Filled("second", "b", 2);
  const uint32_t target = Create("merged");
  ASSERT_EQ(flat_->CombineDataBases(a, b, target, kCombineDeleteSources), 0);
  WaitIdle(target);
  EXPECT_EQ(Records("merged").size(), 5u);
  EXPECT_FALSE(Listed("first"));
  EXPECT_FALSE(Listed("second"));
  EXPECT_FALSE(fs::exists(DbPath("first")));
  EXPECT_FALSE(fs::exists(DbPath("second")));
  std::string name;
  // Index 0 is the merged database and index 1 fails, so the catalogue holds only the target.
  ASSERT_EQ(flat_->EnumDataBases(0, &name), 0);
  EXPECT_EQ(name, "merged");
  EXPECT_EQ(flat_->EnumDataBases(1, &name), -1);
}

TEST_F(CombineTest, RefusedStartsDoNothing) {
  const uint32_t a = Filled("first", "a", 3);
  const uint32_t b = Filled("second", "b", 2);
  const uint32_t empty = Create("empty");
  const uint32_t target = Create("target");
  // Sets the status bits through the named "Status" value; used both to set up a refusal and to
  // clear it afterwards.
  const auto status = [&](uint32_t id, uint32_t bits) {
    ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(bits)), 0);
  };
  const struct {
    const char* why;
    std::function<void()> before;
    uint32_t first, second;
  } cases[] = {
      {"a source being indexed", [&] { status(a, KVR_FLAG_BUSY | 0x0C); }, a, b},
      {"an unreadable source", [&] { status(b, KVR_FLAG_NOREAD); }, a, b},
      {"a source without records", [] {}, a, empty},
      {"a busy target", [&] { status(target, KVR_FLAG_BUSY); }, a, b},
      {"an unknown connection", [] {}, a, 0x7FFF0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.before();
    ASSERT_EQ(flat_->CombineDataBases(c.first, c.second, target, kCombineDeleteSources), 0);
    // Gives any background work 50 ms to leave traces before the checks: an empty target and both
    // sources still listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Records("target").size(), 0u);
    EXPECT_TRUE(Listed("first"));
    EXPECT_TRUE(Listed("second"));
    // Clears the status of all three databases so the next case meets only its own condition.
    for (uint32_t id : {a, b, target}) status(id, 0);
  }
  // The line that reports the record counts is missing, so no case got as far as logging them.
  EXPECT_EQ(Log().find("Combining DataBases width"), std::string::npos);
}

// Writes beyond `limit` bytes fail while the object lives.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
  // process. Only the soft limit changes; the hard limit is kept.
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    // Restores the limit first, then the signal handler, so no write runs under the old handler
    // with the lowered limit still in force.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(CombineTest, WriteFailureEmptiesANewTargetAndKeepsTheSources) {
  // first has 10 records of 30 pages, over 600000 bytes, so a 400000-byte limit lets the combine
  // start but makes its writes fail.
  const uint32_t a = Filled("first", "a", 10, 30);
  const uint32_t b = Filled("second", "b", 2);
  const uint32_t target = Create("target");
  const std::vector<std::string> first = Records("first"), second = Records("second");
  ASSERT_GT(fs::file_size(DbPath("first")), 600000u);
  {
    FileSizeLimit limit(400000);
    ASSERT_EQ(flat_->CombineDataBases(a, b, target, kCombineDeleteSources), 0);
    WaitIdle(target);
  }
  // The code-4 value is 2 after a failed combine.
  EXPECT_EQ(Value(target, 4), 2u);
  EXPECT_EQ(Records("target").size(), 0u);
  // The new target is cut back to 2048 bytes, the size of a freshly created main file.
  EXPECT_EQ(fs::file_size(DbPath("target")), 2048u);
  // The code-1 value still equals the sum of the sources' page counts, even though the records
  // were discarded.
  EXPECT_EQ(Value(target, 1), Pages(a) + Pages(b));
  EXPECT_EQ(Records("first"), first);
  EXPECT_EQ(Records("second"), second);
  EXPECT_TRUE(Listed("first"));
  EXPECT_TRUE(Listed("second"));
  const std::string log = Log();
  EXPECT_NE(log.find("Error writing file 0x1b\n"), std::string::npos);  // EFBIG
  EXPECT_NE(log.find("Combining is not finished because of error!\n"), std::string::npos);
}

TEST_F(CombineTest, WriteFailureIntoASourceKeepsItsRecords) {
  const uint32_t a = Filled("first", "a", 2);
  const uint32_t b = Filled("second", "b", 10, 30);
  const std::vector<std::string> first = Records("first"), second = Records("second");
  const auto size = fs::file_size(DbPath("first"));
  {
    // The limit leaves 100000 bytes of room, less than the second source's 10 records of 30 pages,
    // so appending into first fails partway.
    FileSizeLimit limit(size + 100000);
    ASSERT_EQ(flat_->CombineDataBases(a, b, a, kCombineDeleteSources), 0);
    WaitIdle(a);
  }
  EXPECT_EQ(Value(a, 4), 2u);
  EXPECT_EQ(Records("first"), first);
  // The target source returns to its exact earlier size, so the partly appended bytes are gone.
  EXPECT_EQ(fs::file_size(DbPath("first")), size);
  EXPECT_EQ(Records("second"), second);
  // second survives although the delete flag was given, because the combine did not succeed.
  EXPECT_TRUE(Listed("second"));
}

// Searches over the combined database find what searches over its parts
// found, the second part's records numbered behind the first's.
class CombineSearchTest : public CombineTest {
 protected:
  // The vocabulary is installed before the restart so startup finds it. The restart replaces
  // flat_, so record_ must be fetched again from the new instance.
  void SetUp() override {
    CombineTest::SetUp();
    InstallSearchVocabulary(home_);
    Restart();
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    search_ = com::QueryInterface<IKVRSearch>(flat_);
  }
  void TearDown() override {
    search_.reset();
    CombineTest::TearDown();
  }
  // Builds the vocabulary and then the searcher, and waits for the busy bit to clear before any
  // search.
  void BuildIndex(uint32_t id) {
    ASSERT_EQ(com::QueryInterface<IKVRVoc>(flat_)->BuildVocabulary(id, 0), 0);
    ASSERT_EQ(search_->BuildSearcher(id, 1), 0);
    WaitIdle(id);
  }
  std::vector<uint32_t> Found(uint32_t id, const std::string& query) {
    std::vector<uint32_t> records;
    EXPECT_EQ(search_->FindByText(id, query, 0), 0) << query;
    uint32_t count = 1;
    EXPECT_EQ(search_->NumberOfFound(id, &count), 0);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t r = 0;
      EXPECT_EQ(search_->GetFoundRecordIndex(id, i, &r), 0);
      records.push_back(r);
    }
    // Sorted so that comparisons do not depend on the order in which hits are returned.
    std::sort(records.begin(), records.end());
    return records;
  }
  std::shared_ptr<IKVRSearch> search_;
};

TEST_F(CombineSearchTest, CombinedIndexFindsWhatThePartsFound) {
  const uint32_t a = Create("first");
  const char* const a_texts[] = {"They were going home with books.", "Он пришёл с книгами.",
                                 "Nothing of the kind here", "home home and a зебрасс"};
  // The 3000-space padding makes first the larger source, which keeps its records in front in the
  // target.
  for (int i = 0; i < 4; ++i) Write(a, "a" + std::to_string(i), std::string(a_texts[i]) + std::string(3000, ' '));
  const uint32_t b = Create("second");
  const char* const b_texts[] = {"книги дома", "went home", "зебрасс went"};
  for (int i = 0; i < 3; ++i) Write(b, "b" + std::to_string(i), b_texts[i]);
  BuildIndex(a);
  BuildIndex(b);
  const char* const queries[] = {"home", "книга", "go", "зебрасс", "nothing", "went home", "b1", "a2"};
  std::vector<std::vector<uint32_t>> expected;
  for (const char* q : queries) {
    std::vector<uint32_t> found = Found(a, q);
    // The second source's hits are shifted by 4, the number of the first source's records.
    for (uint32_t r : Found(b, q)) found.push_back(r + 4);
    expected.push_back(found);
  }
  const uint32_t target = Create("merged");
  ASSERT_EQ(flat_->CombineDataBases(a, b, target, 0), 0);
  WaitIdle(target);
  for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(Found(target, queries[i]), expected[i]) << queries[i];
  // Guards against passing trivially: at least one query found something.
  EXPECT_FALSE(expected[0].empty());
  // The target takes the first source's Flags: its contents are encoded.
  Variant flags;
  ASSERT_EQ(flat_->GetValue(target, std::string("Flags"), &flags), 0);
  EXPECT_EQ(flags.ui4(), storage::kFlagContentsEncoded);
  EXPECT_EQ(Log().find("Error occured while combining indexes!"), std::string::npos);
}

}  // namespace
}  // namespace qelix::service::testing
