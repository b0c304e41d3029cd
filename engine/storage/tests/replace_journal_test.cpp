// An in-place rewrite interrupted after its journal was written is
// finished at the next opening; a damaged journal is dropped unused.
#include "engine/storage/replace_journal.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "engine/storage/database_files.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

class ReplaceJournalTest : public testing::TestFolder {
 protected:
  // A database with one record of three pages: "old" then 'o' bytes.
  void SetUp() override {
    TestFolder::SetUp();
    main_ = PathOf("base/test.kvr");
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    old_ = "old" + std::string(3 * kPageSize - 3, 'o');
    ASSERT_TRUE(db.AppendRecord(old_));
    ASSERT_TRUE(db.Save());
  }
  // What a writer killed in the middle of the rewrite leaves: the journal
  // and the first page of the new bytes in the main file.
  void InterruptRewrite(const std::string& bytes) {
    ASSERT_TRUE(WriteReplaceJournal(main_, kPageSize, bytes));
    File main;
    ASSERT_TRUE(main.Open(main_, O_RDWR));
    ASSERT_TRUE(main.WriteAt(kPageSize, std::string_view(bytes).substr(0, kPageSize)));
  }
  std::string RecordAfterOpening() {
    DatabaseFiles db(main_, "test");
    EXPECT_TRUE(db.Open());
    EXPECT_FALSE(FileExists(CompanionPath(main_, kReplaceJournalExt)));
    return db.ReadRecordBytes(0, 0, UINT32_MAX).value_or("");
  }

  std::string main_;
  std::string old_;
};

TEST_F(ReplaceJournalTest, OpeningFinishesAnInterruptedRewrite) {
  const std::string fresh = "new" + std::string(3 * kPageSize - 3, 'n');
  InterruptRewrite(fresh);
  EXPECT_EQ(RecordAfterOpening(), fresh);
}

TEST_F(ReplaceJournalTest, DamagedOrMisplacedJournalIsDropped) {
  const std::string journal = CompanionPath(main_, kReplaceJournalExt);
  struct Case {
    const char* what;
    void (*spoil)(const std::string& journal);
  } cases[] = {
      {"cut short", [](const std::string& j) { std::filesystem::resize_file(j, std::filesystem::file_size(j) - 1); }},
      {"bytes changed",
       [](const std::string& j) {
         File f;
         ASSERT_TRUE(f.Open(j, O_RDWR));
         ASSERT_TRUE(f.WriteAt(kReplaceJournalHeaderSize + 100, "x"));
       }},
      {"beyond the main file",
       [](const std::string& j) {
         File f;
         uint8_t offset[8];
         PutU64(offset, 64 * kPageSize);
         ASSERT_TRUE(f.Open(j, O_RDWR));
         ASSERT_TRUE(f.WriteAt(8, std::string_view(reinterpret_cast<char*>(offset), 8)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteReplaceJournal(main_, kPageSize, "new" + std::string(3 * kPageSize - 3, 'n')));
    c.spoil(journal);
    EXPECT_EQ(RecordAfterOpening(), old_);
  }
}

TEST_F(ReplaceJournalTest, RewriteInPlaceLeavesNoJournal) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  const std::string fresh = "new" + std::string(2 * kPageSize, 'n');
  ASSERT_TRUE(db.ReplaceRecord(0, fresh));
  EXPECT_EQ(db.Locate(0).offset, kPageSize);
  EXPECT_FALSE(FileExists(CompanionPath(main_, kReplaceJournalExt)));
  EXPECT_EQ(db.ReadRecordBytes(0, 0, UINT32_MAX)->substr(0, fresh.size()), fresh);
}

}  // namespace
}  // namespace qelix::storage
