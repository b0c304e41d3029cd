/*
 * Checks DatabaseFiles against the bytes it leaves on disk. The main file is made of 2048-byte
 * pages and opens with a header page of markup. The ".dbp" table holds one 16-byte page pointer
 * per record, and the ".rpp" file holds the real page tables. Each test opens a DatabaseFiles on a
 * path in a fresh test folder and drives it through Open, AppendRecord, ReplaceRecord,
 * DeleteRecords, Save, Optimize, Clear and Close. It then reads the files back or searches the
 * engine log. Some tests hand-write damaged or half-finished companion files before a second Open,
 * to see how Open recovers.
 */
#include "engine/storage/database_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

// Reads the 32-bit value that GetU32 decodes at a byte offset; used on the ".rpp" header and
// tables, whose fields are 4 bytes each.
uint32_t U32At(const std::string& bytes, size_t offset) {
  return GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

// Only whole entries are decoded, because the loop needs the entire entry inside the bytes; a
// trailing partial entry is skipped.
std::vector<PagePointer> ReadTable(const std::string& bytes) {
  std::vector<PagePointer> table;
  for (size_t i = 0; i + kPagePointerEntrySize <= bytes.size(); i += kPagePointerEntrySize) {
    table.push_back(DecodePagePointer(reinterpret_cast<const uint8_t*>(bytes.data()) + i));
  }
  return table;
}

// Each test gets main_ in a base folder of its own test folder, and the engine log goes to
// debug.txt there so tests can search it; TearDown clears the log path before the folder goes.
class DatabaseFilesTest : public testing::TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    main_ = PathOf("base/test.kvr");
    base::SetEngineLogPath(PathOf("debug.txt"));
  }
  void TearDown() override {
    base::SetEngineLogPath("");
    TestFolder::TearDown();
  }
  std::string Companion(const char* ext) const { return CompanionPath(main_, ext); }
  // UINT32_MAX reads the record to its end, padded to full pages; a failed read gives a marker
  // text that an EXPECT_EQ can print.
  std::string Record(const DatabaseFiles& db, uint32_t n) const {
    return db.ReadRecordBytes(n, 0, UINT32_MAX).value_or("<unreadable>");
  }
  // Flushes first, since lines still buffered would be missing from the file.
  std::string LogText() const {
    base::FlushEngineLog();
    return ReadFile(PathOf("debug.txt"));
  }

  std::string main_;
};

// Only the last extension of the file name is swapped: one is added where there is none, and a dot
// in a folder name or earlier in the name stays.
TEST(CompanionPath, ReplacesOnlyTheFileNamesExtension) {
  EXPECT_EQ(CompanionPath("/a/b/base.kvr", ".dbp"), "/a/b/base.dbp");
  EXPECT_EQ(CompanionPath("/a/b/base", ".dbp"), "/a/b/base.dbp");
  EXPECT_EQ(CompanionPath("/a.d/base", ".rpp"), "/a.d/base.rpp");
  EXPECT_EQ(CompanionPath("/a/b/x.y.kvr", ".ss"), "/a/b/x.y.ss");
}

TEST_F(DatabaseFilesTest, NewDatabaseIsOneHeaderPageAndAnEmptyTable) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(SizeOf(main_), kPageSize);
  EXPECT_EQ(SizeOf(Companion(".dbp")), 0u);
  std::string page = ReadFile(main_);
  EXPECT_EQ(page.rfind("<o:KVRBase><o:Version>112</o:Version><o:LastModTime>", 0), 0u);
  EXPECT_NE(page.find("<o:nRecords>0</o:nRecords><o:Flags>0</o:Flags></o:KVRBase>  "),
            std::string::npos);
  // The header text is padded with spaces up to byte 2046, and the page ends in a NUL.
  EXPECT_EQ(page[2046], ' ');
  EXPECT_EQ(page[2047], '\0');
  db.Close();

  EXPECT_EQ(SizeOf(Companion(".dbp")), 0u);
  // Close writes the ".rpp" header: magic, header size 12, real page count 0, and no tables after
  // it.
  EXPECT_EQ(ReadFile(Companion(".rpp")), std::string("RPP1\x0c\0\0\0\0\0\0\0", 12));
  EXPECT_NE(LogText().find("DataBase test handles are opened"),
            std::string::npos);
}

TEST_F(DatabaseFilesTest, AppendReplaceAndLocateFollowThePageLayout) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_TRUE(db.AppendRecord(std::string(3000, 'a')));
  ASSERT_TRUE(db.AppendRecord(std::string(100, 'b')));
  ASSERT_TRUE(db.Save());

  // 3000 bytes need two pages, so record 0 takes 4096 bytes at 2048, and record 1 takes one page
  // at 2048 + 4096 = 6144; page_count leaves out the header page: 2 + 1 = 3.
  auto table = ReadTable(ReadFile(Companion(".dbp")));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].offset, 2048u);
  EXPECT_EQ(table[0].size, 4096u);
  EXPECT_EQ(table[1].offset, 6144u);
  EXPECT_EQ(table[1].size, 2048u);
  EXPECT_EQ(table[1].reserved, 0u);
  EXPECT_EQ(db.page_count(), 3u);
  // One past the last record, Locate gives the file end with size 0, where the next record would
  // go.
  EXPECT_EQ(db.Locate(2).offset, SizeOf(main_));
  EXPECT_EQ(db.Locate(2).size, 0u);

  // Too large for its 4096 bytes: record 0 moves behind everything.
  ASSERT_TRUE(db.ReplaceRecord(0, std::string(5000, 'c')));
  // 5000 bytes need 3 pages, so the record goes to the old file end, 8192, and leaves its
  // 4096-byte slot as a gap: 3 + 1 pages, file 8192 + 6144.
  EXPECT_EQ(db.Locate(0).offset, 8192u);
  EXPECT_EQ(db.Locate(0).size, 6144u);
  EXPECT_EQ(db.Locate(1).offset, 6144u);
  EXPECT_EQ(db.page_count(), 4u);
  EXPECT_EQ(SizeOf(main_), 8192u + 6144u);

  // Smaller: stays, and nothing of the old bytes follows the new ones.
  ASSERT_TRUE(db.ReplaceRecord(0, "short"));
  // One page fits in place: the offset stays and the size drops to 2048.
  EXPECT_EQ(db.Locate(0).offset, 8192u);
  EXPECT_EQ(db.Locate(0).size, 2048u);
  EXPECT_EQ(Record(db, 0), "short" + std::string(2043, '\0'));
  EXPECT_EQ(db.ReadRecordBytes(0, 6000, 100)->size(), 0u);  // from is limited to the size
  EXPECT_EQ(db.ReadRecordBytes(1, 10, 5), "bbbbb");
  // A record past the last one gives no value at all, unlike a read past the end of an existing
  // record.
  EXPECT_FALSE(db.ReadRecordBytes(2, 0, 10).has_value());
  EXPECT_EQ(db.page_count(), 2u);
}

TEST_F(DatabaseFilesTest, DeleteSaveReopenGivesOneRecordFewer) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    for (char c : std::string("xyz")) ASSERT_TRUE(db.AppendRecord(std::string(10, c)));
    // From record 1 of three only the 2 that exist are removed; record 3 is past the single record
    // left, so nothing is removed.
    EXPECT_EQ(db.DeleteRecords(1, 5), 2u);
    EXPECT_EQ(db.DeleteRecords(3, 1), 0u);
    ASSERT_TRUE(db.AppendRecord("w"));
    ASSERT_TRUE(db.Save());
  }
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  // Save has also rewritten the header's nRecords member to the new count.
  ASSERT_EQ(db.record_count(), 2u);
  EXPECT_EQ(Record(db, 0).substr(0, 10), std::string(10, 'x'));
  EXPECT_EQ(Record(db, 1).substr(0, 1), "w");
  EXPECT_EQ(db.page_count(), 2u);
  const RecordMember* n = db.header_record()->FindMember("nRecords");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->integer, 2);
}

// A page table that cannot be written (a folder stands where its new copy
// goes, which stops even root): the save and the close say so, the records
// added since the last good save are counted in the log, the table on disk
// keeps what that save wrote, and a later good save keeps new records.
TEST_F(DatabaseFilesTest, FailedSaveAndCloseAreLoggedAndSeen) {
  const std::string blocked = TemporaryPathOf(Companion(kPagePointerExt));
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord("first"));
    ASSERT_TRUE(db.Save());
    // Made after a good save of one record, so the two appends that follow are the ones the
    // failure message counts.
    ASSERT_TRUE(std::filesystem::create_directories(blocked + "/blocker"));
    ASSERT_TRUE(db.AppendRecord("second"));
    ASSERT_TRUE(db.AppendRecord("third"));
    EXPECT_FALSE(db.Save());
    EXPECT_TRUE(db.save_failed());
    std::string log = LogText();
    EXPECT_NE(log.find("Can't write the page table of database 'test'! 2 record(s) added since its last save"),
              std::string::npos) << log;
    // find equal to rfind means the saved line appears at most once, so the failed save added
    // none.
    EXPECT_EQ(log.find("Database 'test' is saved!"), log.rfind("Database 'test' is saved!")) << log;

    // Close still closes, but returns false and logs its own line instead of the plain one.
    EXPECT_FALSE(db.Close());
    log = LogText();
    EXPECT_NE(log.find("Database 'test' handles are Closed, but its files are not all written!"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("Database 'test' handles are Closed!"), std::string::npos) << log;

    // Once the table can be written again, what is added is kept.
    std::filesystem::remove_all(blocked);
    ASSERT_TRUE(db.Open());
    // The table on disk is still the one the first save wrote, so the two unsaved records are
    // gone.
    EXPECT_EQ(db.record_count(), 1u);
    ASSERT_TRUE(db.AppendRecord("fourth"));
    EXPECT_TRUE(db.Save());
    EXPECT_FALSE(db.save_failed());
  }
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_EQ(db.record_count(), 2u);
  EXPECT_EQ(Record(db, 1).substr(0, 6), "fourth");
}

TEST_F(DatabaseFilesTest, WithoutRealPageFileEveryStoredPageIsARealPage) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord(std::string(3000, 'a')));
    ASSERT_TRUE(db.AppendRecord(std::string(10, 'b')));
    ASSERT_TRUE(db.Save());
  }
  // Without the ".rpp" file, Open derives one real page per stored page: 2 + 1 = 3.
  std::filesystem::remove(Companion(".rpp"));
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(db.real_page_count(), db.page_count());
  EXPECT_EQ(db.real_page_count(), 3u);
  EXPECT_EQ(db.ReadRealPage(0), std::string(2048, 'a'));
  // The second page of the 3000-byte record holds 952 'a's and 2048 - 952 = 1096 NULs.
  EXPECT_EQ(db.ReadRealPage(1), std::string(952, 'a') + std::string(1096, '\0'));
  EXPECT_EQ(db.ReadRealPage(2)->substr(0, 11), std::string(10, 'b') + '\0');
  EXPECT_FALSE(db.ReadRealPage(3).has_value());
  // Derived tables follow appended records.
  ASSERT_TRUE(db.AppendRecord("c"));
  EXPECT_EQ(db.real_page_count(), 4u);
  EXPECT_EQ(db.ReadRealPage(3)->substr(0, 1), "c");
  EXPECT_NE(LogText().find("Real pages not found. Transforming"),
            std::string::npos);
}

TEST_F(DatabaseFilesTest, RealPageTablesAreWrittenAtCloseAndReadBack) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord(std::string(2048, 'h') + std::string(100, 'p') +
                                std::string(100, 'q')));
    ASSERT_TRUE(db.AppendRecord(std::string(2048, 'h') + "r"));
    // The first list gives each record its first real page, and the second gives each real page's
    // offset inside its record. Real page 0 is bytes 2048 to 2148 of record 0, the 'p's. Real page
    // 1 runs from 2148 to that record's end, and real page 2 starts at 2048 of record 1, the 'r'.
    ASSERT_TRUE(db.SetRealPages({0, 2}, {2048, 2148, 2048}));
    EXPECT_EQ(db.ReadRealPage(0), std::string(100, 'p'));
    db.Close();
  }
  std::string rpp = ReadFile(Companion(".rpp"));
  // The 12-byte header is followed by one 4-byte value per record (2) and per real page (3):
  // record 1's first real page sits at 16, and real page 1's offset at 24.
  ASSERT_EQ(rpp.size(), 12u + 4 * (2 + 3));
  EXPECT_EQ(rpp.substr(0, 4), "RPP1");
  EXPECT_EQ(U32At(rpp, 4), 12u);
  EXPECT_EQ(U32At(rpp, 8), 3u);
  EXPECT_EQ(U32At(rpp, 16), 2u);
  EXPECT_EQ(U32At(rpp, 24), 2148u);

  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(db.real_page_count(), 3u);
  EXPECT_EQ(db.ReadRealPage(0), std::string(100, 'p'));
  EXPECT_EQ(db.ReadRealPage(1)->substr(0, 100), std::string(100, 'q'));
  EXPECT_EQ(db.ReadRealPage(1)->size(), 4096u - 2148u);
  EXPECT_EQ(db.ReadRealPage(2)->substr(0, 1), "r");
  // A record appended after the build has no real pages yet.
  ASSERT_TRUE(db.AppendRecord("new"));
  EXPECT_EQ(db.real_page_count(), 3u);
  db.Close();
  // Close still writes a first-real-page value for the new record: 3 record values and 3 real page
  // values.
  EXPECT_EQ(SizeOf(Companion(".rpp")), 12u + 4 * (3 + 3));
}

TEST_F(DatabaseFilesTest, RealPageFileOfAnotherRecordCountIsReplacedByDerivedTables) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord("a"));
    db.Close();
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord("b"));
    ASSERT_TRUE(db.Save());  // ".dbp" has two records, ".rpp" still one
  }  // the destructor closes; simulate a crash by restoring the old ".rpp"
  // Header with a real page count of 1, then record 0's first real page and that page's offset,
  // both 0.
  std::string one("RPP1\x0c\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 20);
  std::ofstream(Companion(".rpp"), std::ios::binary) << one;
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  // The file lists one record where the table has two, so Open derives the tables again.
  EXPECT_EQ(db.real_page_count(), 2u);
  EXPECT_EQ(db.ReadRealPage(1)->substr(0, 1), "b");
}

TEST_F(DatabaseFilesTest, PageStatusTellsWhereRecordsStart) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(db.PageStatus(0), 1u);
  ASSERT_TRUE(db.AppendRecord(std::string(4096, 'a')));
  ASSERT_TRUE(db.AppendRecord("b"));
  // With a two-page record and a one-page record, pages 1 and 3 give 1, and pages 0 and 2 give 0.
  EXPECT_EQ(db.PageStatus(0), 0u);
  EXPECT_EQ(db.PageStatus(1), 1u);
  EXPECT_EQ(db.PageStatus(2), 0u);
  EXPECT_EQ(db.PageStatus(3), 1u);
}

TEST_F(DatabaseFilesTest, OptimizeDropsTheGapOfADeletedRecord) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_TRUE(db.AppendRecord(std::string(3000, '1')));
  ASSERT_TRUE(db.AppendRecord(std::string(5000, '2')));
  ASSERT_TRUE(db.AppendRecord(std::string(100, '3')));
  // Set in memory only; Optimize writes a fresh header without it.
  db.header_record()->SetMember(RecordMember::String("Custom", "dropped by optimize"));
  const std::string first = Record(db, 0), third = Record(db, 2);
  ASSERT_EQ(db.DeleteRecords(1, 1), 1u);
  ASSERT_TRUE(db.Optimize());
  // The header, record 0's 2 pages and the last record's page remain: 2048 + 4096 + 2048.
  EXPECT_EQ(SizeOf(main_), 2048u + 4096u + 2048u);
  EXPECT_EQ(Record(db, 0), first);
  EXPECT_EQ(Record(db, 1), third);
  EXPECT_EQ(db.header_record()->FindMember("Custom"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(main_ + "~"));
  // The compacted table is on disk at once, not only at the next save.
  auto table = ReadTable(ReadFile(Companion(".dbp")));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].offset, 6144u);
  db.Close();
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(Record(db, 1), third);
}

TEST_F(DatabaseFilesTest, InterruptedOptimizeIsFinishedOrDiscardedAtOpen) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord(std::string(2048, 'a')));
    ASSERT_TRUE(db.AppendRecord(std::string(2048, 'b')));
    ASSERT_TRUE(db.Save());
  }
  const std::string main_file = ReadFile(main_);
  const std::string table = ReadFile(Companion(".dbp"));
  // Compacted state: record 0 deleted, record 1 moved to 2048.
  const std::string compacted = main_file.substr(0, 2048) + main_file.substr(4096, 2048);
  std::string compacted_table(16, '\0');
  EncodePagePointer({2048, 2048, 0}, reinterpret_cast<uint8_t*>(compacted_table.data()));

  // Killed before the table was complete: the old files stay.
  std::ofstream(main_ + "~", std::ios::binary) << compacted;
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(db.record_count(), 2u);
    EXPECT_EQ(Record(db, 1), std::string(2048, 'b'));
  }
  // Open also removes the lone "~" file.
  EXPECT_FALSE(std::filesystem::exists(main_ + "~"));

  // Killed after the table was complete: the compaction is finished.
  std::ofstream(main_ + "~", std::ios::binary) << compacted;
  // With both "~" files present, Open takes them over: one record, and a file of header plus one
  // page.
  std::ofstream(Companion(".dbp") + "~", std::ios::binary) << compacted_table;
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_EQ(db.record_count(), 1u);
  EXPECT_EQ(Record(db, 0), std::string(2048, 'b'));
  EXPECT_EQ(SizeOf(main_), 4096u);
}

TEST_F(DatabaseFilesTest, RefusedRealPagesAreLogged) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_TRUE(db.AppendRecord("a"));
  // The flag is stored with the header, so it survives Close and Open.
  db.set_flags(kFlagRealPagesRefused);
  EXPECT_FALSE(db.ReadRealPage(0).has_value());
  EXPECT_NE(LogText().find("DB is not optimized!\n"), std::string::npos);
  db.Close();
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(db.flags(), kFlagRealPagesRefused);
}

TEST_F(DatabaseFilesTest, ClearLeavesAnEmptyDatabaseAndSaveOfAClosedOneKeepsItsTable) {
  DatabaseFiles db(main_, "test");
  ASSERT_TRUE(db.Open());
  ASSERT_TRUE(db.AppendRecord("a"));
  db.Close();
  // Save on a closed database fails and leaves the one-entry table that Close wrote.
  EXPECT_FALSE(db.Save());
  EXPECT_EQ(SizeOf(Companion(".dbp")), 16u);

  ASSERT_TRUE(db.Open());
  std::ofstream(Companion(".ss")) << "index";
  // Clear keeps the database open but empties it and deletes the ".ss" companion, so the next
  // record starts at 2048 again.
  ASSERT_TRUE(db.Clear());
  EXPECT_TRUE(db.is_open());
  EXPECT_EQ(db.record_count(), 0u);
  EXPECT_EQ(db.page_count(), 0u);
  EXPECT_EQ(db.real_page_count(), 0u);
  EXPECT_EQ(SizeOf(main_), 2048u);
  EXPECT_FALSE(std::filesystem::exists(Companion(".ss")));
  ASSERT_TRUE(db.AppendRecord("b"));
  EXPECT_EQ(db.Locate(0).offset, 2048u);
}

TEST_F(DatabaseFilesTest, TableEntriesBeyondTheMainFileAreNotRead) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.AppendRecord("a"));
    ASSERT_TRUE(db.AppendRecord("b"));
  }
  // A damaged table: record 1 claims 4 GB far behind the end of the file.
  std::string table = ReadFile(Companion(".dbp"));
  // Entry 1 points at 2^40 with 0xFFFFF800 bytes, 2048 short of 2^32; with no ".rpp", the real
  // pages are derived from this table.
  EncodePagePointer({1ull << 40, 0xFFFFF800u, 0},
                    reinterpret_cast<uint8_t*>(table.data() + kPagePointerEntrySize));
  std::ofstream(Companion(".dbp"), std::ios::binary) << table;
  std::filesystem::remove(Companion(".rpp"));

  DatabaseFiles db(main_, "test");
  // Open still succeeds, and only the damaged record and its real page give no value.
  ASSERT_TRUE(db.Open());
  EXPECT_EQ(db.ReadRecordBytes(0, 0, 1), "a");
  EXPECT_FALSE(db.ReadRecordBytes(1, 0, UINT32_MAX).has_value());
  EXPECT_FALSE(db.ReadRealPage(1).has_value());
}

TEST_F(DatabaseFilesTest, RelativePathDoesNotOpen) {
  DatabaseFiles db("relative/test.kvr", "test");
  EXPECT_FALSE(db.Open());
  EXPECT_FALSE(db.AppendRecord("a"));
}

TEST_F(DatabaseFilesTest, HeaderOfAClosedDatabaseCanBeRead) {
  {
    DatabaseFiles db(main_, "test");
    ASSERT_TRUE(db.Open());
    db.header_record()->SetMember(RecordMember::String("CrPath", "/src"));
  }
  RecordObject header;
  // Both static calls work on a closed file, and the size is one header page because nothing was
  // appended.
  ASSERT_TRUE(DatabaseFiles::ReadHeaderRecordOf(main_, &header));
  EXPECT_EQ(header.name(), "KVRBase");
  ASSERT_NE(header.FindMember("CrPath"), nullptr);
  EXPECT_EQ(header.FindMember("CrPath")->string, "/src");
  EXPECT_EQ(DatabaseFiles::FileSize(main_), 2048u);
}

}  // namespace
}  // namespace qelix::storage
