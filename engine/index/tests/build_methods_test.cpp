// BuildVocabulary and BuildSearcher as the engine runs them, on databases
// written through the record methods with a registered vocabulary.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/registry/registry.h"
#include "engine/index/index_format.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/index/word_codes.h"
#include "engine/service/database_index.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_object.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {
namespace {

using com::Variant;

class BuildMethodsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    {
      EngineLock lock = LockEngine();
      UnloadGlobalVocabularies();
    }
    const std::string path = (home_ / "sample.vcz").string();
    ASSERT_TRUE(vocab::WriteVocabularyFile(path, vocab::testing::Entries(vocab::testing::SampleForms())));
    ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "sample",
                                 registry::Value::String(path)),
              0);
    RestartEngine();
  }
  void RestartEngine() {
    record_.reset();
    voc_.reset();
    search_.reset();
    Restart();
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    voc_ = com::QueryInterface<IKVRVoc>(flat_);
    search_ = com::QueryInterface<IKVRSearch>(flat_);
  }
  void TearDown() override {
    index::SetChunkPagesForTesting(0);
    record_.reset();
    voc_.reset();
    search_.reset();
    EngineTest::TearDown();
  }

  // Appends a "Document" record: its member markup and its text encoded
  // with the global vocabulary, as the record methods store them.
  void WriteDocument(uint32_t, const std::string& name, const std::string& write_time, const std::string& text) {
    storage::RecordObject record;
    record.set_name("Document");
    record.SetMember(storage::RecordMember::String("Name", name));
    if (!write_time.empty()) record.SetMember(storage::RecordMember::String("WriteTime", write_time));
    std::string bytes = record.ToText();
    bytes.resize(storage::kPageSize, '\0');
    std::vector<uint8_t> pages(text.begin(), text.end());
    pages.resize(storage::kPageSize + 1, 0);
    EngineLock lock = LockEngine();
    const std::shared_ptr<const vocab::Vocabulary> v = CurrentGlobalVocabulary();
    ASSERT_TRUE(v);
    std::vector<uint32_t> values;
    ASSERT_TRUE(vocab::EncodeContents(*v, pages, false, values));
    const std::vector<uint8_t> encoded = vocab::ContentsBytes(values);
    bytes.append(encoded.begin(), encoded.end());
    ASSERT_TRUE(State().catalogue[0]->files->AppendRecord(bytes));
  }
  uint32_t Value(uint32_t id, uint32_t code) {
    uint32_t v = 0;
    EXPECT_EQ(flat_->GetDWValue(id, code, &v), 0);
    return v;
  }
  // Waits until the database is no longer busy.
  void WaitIdle(uint32_t id) {
    for (int i = 0; i < 3000 && (Value(id, 0) & KVR_FLAG_BUSY); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Value(id, 0) & KVR_FLAG_BUSY, 0u);
  }

  // Runs of the last vocabulary pass, from its run count file.
  uint32_t RunCount(const std::string& main) {
    std::ifstream in(index::RunCountPath(main), std::ios::binary);
    uint8_t bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    return storage::GetU32(bytes);
  }
  uint32_t Found(uint32_t id, const std::string& query) {
    EXPECT_EQ(search_->FindByText(id, query, 0), 0);
    uint32_t records = 1;
    EXPECT_EQ(search_->NumberOfFound(id, &records), 0);
    return records;
  }

  std::shared_ptr<IKVRRecord> record_;
  std::shared_ptr<IKVRVoc> voc_;
  std::shared_ptr<IKVRSearch> search_;
};

TEST_F(BuildMethodsTest, BothPassesOnThreadsLeaveAnIndexAndTheSideTables) {
  const uint32_t id = Create("docs");
  WriteDocument(id, "first", "13:05:07 2.3.2009", "He went home. PG'R0001 Then he goes xylophone");
  WriteDocument(id, "second", "", "The house of stali");
  const uint32_t status_before = Value(id, 0);

  ASSERT_EQ(voc_->BuildVocabulary(id, 1), 0);
  WaitIdle(id);
  EXPECT_EQ(Value(id, 0), status_before);
  EXPECT_EQ(Value(id, 4), 0u);
  uint32_t pages = 0;
  ASSERT_EQ(com::QueryInterface<IKVRPage>(flat_)->GetPageCount(id, &pages), 0);
  EXPECT_EQ(Value(id, 2), pages);
  Variant v;
  ASSERT_EQ(flat_->GetValue(id, std::string("Flags"), &v), 0);
  EXPECT_EQ(v.ui4() & 1, 1u);
  ASSERT_EQ(flat_->GetValue(id, std::string("FieldsList"), &v), 0);
  EXPECT_EQ(v.str(), "Name\nWriteTime\n");
  ASSERT_EQ(flat_->GetValue(id, std::string("DateSortList"), &v), 0);
  EXPECT_EQ(v.ui4_array(), (std::vector<uint32_t>{2868786307u, 0}));
  const std::string main = (home_ / "dbs" / "docs" / "docs.kvr").string();
  EXPECT_TRUE(std::filesystem::exists(index::RunCountPath(main)));
  // The mark splits the first record into two real pages.
  uint32_t real_pages = 1;
  ASSERT_EQ(com::QueryInterface<IKVRPage>(flat_)->GetPageCount(id, &real_pages), 0);
  EXPECT_EQ(real_pages, 2u + 1u);

  ASSERT_EQ(search_->BuildSearcher(id, 1), 0);
  WaitIdle(id);
  EXPECT_EQ(Value(id, 0), status_before);
  EXPECT_EQ(Value(id, 4), 0u);
  EXPECT_EQ(Value(id, 1), pages);
  EXPECT_GT(Value(id, 4100), 2048u + 8u * index::kGroupCount);
  EXPECT_FALSE(std::filesystem::exists(index::RunCountPath(main)));
  EXPECT_FALSE(std::filesystem::exists(index::RunPath(main, 0, 0)));

  EXPECT_EQ(Value(id, 3), 0u);
  EngineLock lock = LockEngine();
  DatabaseEntry& entry = *State().catalogue[0];
  ASSERT_EQ(OpenIndex(entry, 1), 1);
  const std::shared_ptr<const index::IndexHandle> handle = entry.index;
  ASSERT_TRUE(handle);
  // "went" and "goes" share norm 0: two positions; "xylophone" by its chunks.
  EXPECT_EQ(handle->ReadGroup(0, pages, 65535).length, 2);
  uint32_t chunks[index::kMaxChunks];
  index::ChunkCodes("xylophone", chunks);
  EXPECT_EQ(handle->ReadGroup(chunks[2], pages, 65535).length, 1);
  // Field marker of "Name" (field 1) once per record.
  EXPECT_EQ(handle->ReadGroup(index::kFieldMarkerBase - 1, pages, 65535).length, 2);
  lock.unlock();
  EXPECT_EQ(Value(id, 3), 1u);

  const std::string log = Log();
  for (const char* line : {"BUILDVOC\n", "Creating Voc by 2 records in nDB: 0\n", "Start\n", "Stop\n", "End\n",
                           "BUILDSRCH\n", "Creating Assoc by 2 records in nDB: 0\n",
                           "Have read parameters: 1 Files to concat contained 2097152 groups\n",
                           "Opening index handle\n", "Index open!\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(BuildMethodsTest, InCallersThreadAndRefusedStarts) {
  const uint32_t id = Create("docs");
  EXPECT_EQ(voc_->BuildVocabulary(id, 0), 0);  // no records: nothing happens
  EXPECT_EQ(Value(id, 2), 0u);
  EXPECT_EQ(voc_->BuildVocabulary(12345, 0), com::E_ACCESSDENIED);
  EXPECT_EQ(search_->BuildSearcher(12345, 0), 0);

  WriteDocument(id, "one", "", "went");
  EXPECT_EQ(voc_->BuildVocabulary(id, 0), 0);  // returns when done
  EXPECT_EQ(Value(id, 2), 2u);
  EXPECT_EQ(Value(id, 0) & 0x1E, 0u);

  // A busy database starts nothing.
  {
    EngineLock lock = LockEngine();
    State().catalogue[0]->status |= KVR_FLAG_BUSY;
  }
  EXPECT_EQ(search_->BuildSearcher(id, 0), 0);
  EXPECT_EQ(Value(id, 1), 0u);
  {
    EngineLock lock = LockEngine();
    State().catalogue[0]->status &= ~KVR_FLAG_BUSY;
  }
  // Without the run count file the index pass ends at once.
  std::filesystem::remove(index::RunCountPath((home_ / "dbs" / "docs" / "docs.kvr").string()));
  ASSERT_EQ(search_->BuildSearcher(id, 0), 0);
  WaitIdle(id);
  EXPECT_NE(Log().find("Error! Can't open ReCode table. Exiting...\n"), std::string::npos);
  EXPECT_EQ(Value(id, 0) & 0x1E, 0u);
}

// Shutting the engine down while a build runs stops the build and waits
// for it: when EngineShutdown returns the build has ended (its last files
// are written or removed), early, and nothing it touches is freed under
// it (the sanitizer build checks the last part).
TEST_F(BuildMethodsTest, ShutdownStopsARunningBuildAndWaitsForIt) {
  constexpr uint32_t kRecords = 2000;
  const uint32_t id = Create("docs");
  for (uint32_t r = 0; r < kRecords; ++r) WriteDocument(id, "doc", "", "He went home and then he goes xylophone");
  const std::string main = DbPath("docs");
  index::SetChunkPagesForTesting(1);  // one run per page: a long pass

  ASSERT_EQ(voc_->BuildVocabulary(id, 1), 0);
  RestartEngine();
  const uint32_t runs = RunCount(main);
  EXPECT_GE(runs, 1u);
  EXPECT_LT(runs, 2 * kRecords);  // stopped early, yet finished before shutdown returned

  // A full set of runs, then the index pass, stopped between merges.
  uint32_t again = 0;
  ASSERT_EQ(Connect("docs", &again), 0);
  ASSERT_EQ(voc_->BuildVocabulary(again, 0), 0);
  ASSERT_EQ(RunCount(main), 2 * kRecords);
  ASSERT_EQ(search_->BuildSearcher(again, 1), 0);
  RestartEngine();
  index::SetChunkPagesForTesting(0);
  EXPECT_FALSE(std::filesystem::exists(index::RunCountPath(main)));
  EXPECT_FALSE(std::filesystem::exists(index::RunPath(main, 0, 2 * kRecords - 1)));
  EXPECT_FALSE(std::filesystem::exists(storage::CompanionPath(main, storage::kIndexExt)));
}

// A cleared database keeps nothing of its old index: no open handle, no
// index file, and no runs a later index pass could turn into the old index.
TEST_F(BuildMethodsTest, ClearingDropsTheIndexAndTheRunsLeftForIt) {
  const uint32_t id = Create("docs");
  WriteDocument(id, "first", "", "He went home");
  ASSERT_EQ(voc_->BuildVocabulary(id, 0), 0);
  ASSERT_EQ(search_->BuildSearcher(id, 1), 0);
  WaitIdle(id);
  EXPECT_EQ(Found(id, "went"), 1u);
  EXPECT_EQ(Value(id, 3), 1u);
  ASSERT_EQ(voc_->BuildVocabulary(id, 0), 0);  // runs waiting for the next index pass
  const std::string main = DbPath("docs");
  ASSERT_TRUE(std::filesystem::exists(index::RunPath(main, 0, 0)));

  ASSERT_EQ(flat_->ClearDataBase(id, 0), 0);
  EXPECT_EQ(Value(id, 3), 0u);
  EXPECT_EQ(Value(id, 4100), 0u);
  EXPECT_FALSE(std::filesystem::exists(storage::CompanionPath(main, storage::kIndexExt)));
  EXPECT_FALSE(std::filesystem::exists(index::RunCountPath(main)));
  EXPECT_FALSE(std::filesystem::exists(index::RunPath(main, 0, 0)));
  EXPECT_EQ(Found(id, "went"), 0u);

  // New records indexed without a vocabulary pass find nothing old.
  WriteDocument(id, "second", "", "The house");
  ASSERT_EQ(search_->BuildSearcher(id, 1), 0);
  WaitIdle(id);
  EXPECT_EQ(Found(id, "went"), 0u);
}

}  // namespace
}  // namespace qelix::service::testing
