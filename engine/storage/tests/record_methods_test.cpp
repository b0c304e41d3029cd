// The record methods of KVRFlat on real databases in a temporary home.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/service/engine_state.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/storage/contents_codec.h"

namespace qelix::service {
namespace {

using com::E_ACCESSDENIED;
using com::E_PENDING;
using com::Variant;

// record_ and page_ are interfaces queried from the same flat_ object; TearDown drops them before
// the base fixture's TearDown runs.
class RecordMethodsTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    page_ = com::QueryInterface<IKVRPage>(flat_);
  }
  void TearDown() override {
    record_.reset();
    page_.reset();
    EngineTest::TearDown();
  }

  // Writes a "Document" record with member N = n and the given contents.
  void WriteDocument(uint32_t id, int n, const std::string& contents = "") {
    // An ASSERT in this void helper returns only from the helper, so the calling test goes on
    // after a failed step.
    ASSERT_EQ(record_->Create(id, std::string("Document"), 0), 0);
    if (!contents.empty()) {
      ASSERT_EQ(record_->SetContents(id, contents, 0), 0);
    }
    Variant v = Variant::I4(n);
    ASSERT_EQ(record_->AddMember(id, std::string("N"), &v, 0), 0);
    ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  }
  // flags goes in and out: with 1 the raw stored value comes back, and with 0 the value comes back
  // with header references expanded. Names match regardless of case.
  Variant Member(uint32_t id, const std::string& name, int32_t flags = 0) {
    Variant v;
    EXPECT_EQ(record_->SearchMember(id, name, &v, &flags), 0) << name;
    return v;
  }
  uint32_t Records(uint32_t id) {
    uint32_t n = 0;
    // For a connection over several databases, the count is their sum.
    EXPECT_EQ(flat_->NumberOfRecords(id, &n), 0);
    return n;
  }

  std::shared_ptr<IKVRRecord> record_;
  std::shared_ptr<IKVRPage> page_;
};

TEST_F(RecordMethodsTest, WrittenRecordReadsBackWithMembersPagesAndText) {
  uint32_t id = Create("docs");
  ASSERT_EQ(record_->Create(id, std::string("Document"), 0), 0);
  ASSERT_EQ(record_->SetContents(id, std::string("Привет, мир"), 0), 0);
  Variant name = Variant::String("/home/a.txt");
  Variant size = Variant::I4(12);
  ASSERT_EQ(record_->AddMember(id, std::string("FileName"), &name, 0), 0);
  ASSERT_EQ(record_->AddMember(id, std::string("Size"), &size, 0), 0);
  uint32_t page = 0;
  std::string text;
  // Before the write, the contents set on the working record come back as page text.
  ASSERT_EQ(record_->GetContentsPage(id, &page, &text), 0);
  EXPECT_EQ(text, "Привет, мир");
  ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  EXPECT_EQ(Records(id), 1u);

  // The header page as text holds the members in markup, padded with spaces to 2047 bytes.
  ASSERT_EQ(flat_->ReadRecordAsText(id, 0, &text), 0);
  EXPECT_EQ(text.rfind("<o:Document><o:FileName>/home/a.txt</o:FileName><o:Size>12</o:Size>"
                       "</o:Document>   ", 0),
            0u);
  EXPECT_EQ(text.size(), 2047u);

  ASSERT_EQ(record_->Free(id, 0), 0);
  ASSERT_EQ(flat_->ReadRecord(id, 0), 0);
  std::string object;
  ASSERT_EQ(record_->GetObjectName(id, &object), 0);
  EXPECT_EQ(object, "Document");
  EXPECT_EQ(Member(id, "Size"), Variant::I4(12));
  EXPECT_EQ(Member(id, "filename"), Variant::String("/home/a.txt"));
  // CurDB was never added; reading a record reports the database it came from.
  EXPECT_EQ(Member(id, "CurDB"), Variant::String("docs"));
  Variant missing;
  int32_t flags = 0;
  EXPECT_EQ(record_->SearchMember(id, std::string("Nope"), &missing, &flags), -1);
  // ReadRecord leaves the working record without contents.
  page = 0;
  // ReadRecord loads only the members, so asking for contents gives -2 and leaves the page number
  // at 0.
  EXPECT_EQ(record_->GetContentsPage(id, &page, &text), -2);
  EXPECT_EQ(page, 0u);

  // A new database derives one real page per stored page.
  uint32_t pages = 0, real = 1;
  // The record has a header page and one contents page, so both counts are 2.
  ASSERT_EQ(page_->GetPageCount(id, &pages), 0);
  ASSERT_EQ(page_->GetPageCount(id, &real), 0);
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(real, 2u);
  ASSERT_EQ(page_->ReadPage(id, 1, &text), 0);
  EXPECT_EQ(text, "Привет, мир");
  ASSERT_EQ(page_->ReadPage(id, 0, &text), 0);
  EXPECT_EQ(text.rfind("<o:Document>", 0), 0u);
  EXPECT_EQ(page_->ReadPage(id, 2, &text), -1);
}

TEST_F(RecordMethodsTest, RecordNumbersCountAcrossTheConnectionsDatabases) {
  uint32_t a = Create("first");
  for (int i = 0; i < 10; ++i) WriteDocument(a, i);
  uint32_t b = Create("second");
  for (int i = 0; i < 5; ++i) WriteDocument(b, 100 + i, "page of record " + std::to_string(i));

  uint32_t both = 0;
  ASSERT_EQ(Connect("first;second", &both), 0);
  // 10 + 5 records: record 13 is the fourth record of the second database, whose N is 100 + 3.
  EXPECT_EQ(Records(both), 15u);
  ASSERT_EQ(flat_->ReadRecord(both, 13), 0);
  EXPECT_EQ(Member(both, "N"), Variant::I4(103));
  EXPECT_EQ(Member(both, "CurDB"), Variant::String("second"));
  ASSERT_EQ(flat_->ReadRecord(both, 20), -2);  // the last database takes the rest

  // Real pages count across the databases the same way.
  std::string text;
  // Each record of first has one page and each of second has two. First fills real pages 0 to 9,
  // second's records 0 to 2 take 10 to 15, and record 3 takes 16 and 17.
  ASSERT_EQ(page_->ReadPage(both, 10 + 2 * 3 + 1, &text), 0);
  EXPECT_EQ(text, "page of record 3");
}

TEST_F(RecordMethodsTest, ReferencesExpandThroughTheDatabaseHeader) {
  uint32_t id = Create("refs");
  // SetValue writes P1 into the database header, where {{P1}} is looked up when the member is read
  // with flags 0.
  ASSERT_EQ(flat_->SetValue(id, std::string("P1"), Variant::String("/srv/share")), 0);
  ASSERT_EQ(record_->Create(id, std::string("Document"), 0), 0);
  Variant file = Variant::String("{{P1}}/a.txt");
  ASSERT_EQ(record_->AddMember(id, std::string("FileName"), &file, 0), 0);
  ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  ASSERT_EQ(flat_->ReadRecord(id, 0), 0);
  EXPECT_EQ(Member(id, "FileName", 0), Variant::String("/srv/share/a.txt"));
  EXPECT_EQ(Member(id, "FileName", 1), Variant::String("{{P1}}/a.txt"));
}

TEST_F(RecordMethodsTest, MemberTableHolds256) {
  uint32_t id = Create("full");
  ASSERT_EQ(record_->Create(id, std::string("Document"), 0), 0);
  Variant v = Variant::I4(1);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(record_->AddMember(id, "m" + std::to_string(i), &v, 0), 0);
  }
  // Once 256 members are held, a new name is refused with -2 by both methods, but an existing name
  // can still be set.
  EXPECT_EQ(record_->AddMember(id, std::string("m256"), &v, 0), -2);
  EXPECT_EQ(record_->SetMember(id, std::string("m256"), &v, 0), -2);
  EXPECT_EQ(record_->SetMember(id, std::string("m0"), &v, 0), 0);
}

TEST_F(RecordMethodsTest, ChangeMethodsRewriteStoredRecords) {
  uint32_t id = Create("change");
  WriteDocument(id, 1, "contents one");
  WriteDocument(id, 2);

  // Only the header page: recNo -1 names the record read last.
  ASSERT_EQ(flat_->ReadRecord(id, 0), 0);
  Variant v = Variant::String("changed");
  ASSERT_EQ(record_->SetMember(id, std::string("Note"), &v, 0), 0);
  // Mode 1 rewrites the header page only, and the contents page read next is unchanged.
  ASSERT_EQ(flat_->ChangeRecord(id, 0xFFFFFFFF, 1), 0);
  ASSERT_EQ(flat_->ReadRecord(id, 0), 0);
  EXPECT_EQ(Member(id, "Note"), v);
  std::string text;
  ASSERT_EQ(page_->ReadPage(id, 1, &text), 0);
  EXPECT_EQ(text, "contents one");

  // As text: cut to the stored size - 1, or padded to it.
  BStr long_text = std::string(3000, 'x');
  // Record 1 has no contents, so its stored size is one 2048-byte page, and 3000 bytes are cut to
  // 2047.
  ASSERT_EQ(flat_->ChangeRecordAsText(id, 1, &long_text, 1), 0);
  ASSERT_EQ(flat_->ReadRecordAsText(id, 1, &text), 0);
  EXPECT_EQ(text, std::string(2047, 'x'));
  BStr short_text = std::string("abc");
  ASSERT_EQ(flat_->ChangeRecordAsText(id, 1, &short_text, 2), 0);
  ASSERT_EQ(flat_->ReadRecordAsText(id, 1, &text), 0);
  EXPECT_EQ(text, "abc" + std::string(2045, ' '));
  BStr plain = std::string("new");
  ASSERT_EQ(flat_->ChangeRecordAsText(id, 1, &plain, 0), 0);
  ASSERT_EQ(flat_->ReadRecordAsText(id, 1, &text), 0);
  EXPECT_EQ(text, "new");  // nothing of the old text follows

  // Both insert calls are refused, and the count stays at 2.
  EXPECT_EQ(flat_->InsertRecordAsText(id, 0, std::string("x")), -1);
  EXPECT_EQ(flat_->InsertRecord(id, 0, 0), -1);
  EXPECT_EQ(Records(id), 2u);
}

TEST_F(RecordMethodsTest, DeleteOptimizeSaveAndClearKeepTheDatabaseConsistent) {
  uint32_t id = Create("maint");
  for (int i = 0; i < 3; ++i) WriteDocument(id, i, std::string(3000, 'a' + i));
  uint32_t status = 1;  // page 1 is the contents of record 0
  // The page number goes in through status, and its status comes back in the same variable.
  ASSERT_EQ(page_->GetPageStatus(id, &status), 0);
  EXPECT_EQ(status, 1u);
  status = 0;
  ASSERT_EQ(page_->GetPageStatus(id, &status), 0);
  EXPECT_EQ(status, 0u);

  ASSERT_EQ(flat_->DeleteRecord(id, 1, 0), 0);
  // A record number past the end is accepted, and nothing is removed.
  ASSERT_EQ(flat_->DeleteRecord(id, 99, 0), 0);
  ASSERT_EQ(flat_->OptimizeDataBase(id, 0), 0);
  ASSERT_EQ(flat_->SaveDataBase(id, 0), 0);
  Restart();
  uint32_t again = 0;
  ASSERT_EQ(Connect("maint", &again), 0);
  ASSERT_EQ(Records(again), 2u);
  ASSERT_EQ(flat_->ReadRecord(again, 1), 0);
  EXPECT_EQ(Member(again, "N"), Variant::I4(2));
  // The two remaining records each hold a header page and two contents pages, kept through
  // Optimize, Save and Restart.
  EXPECT_EQ(std::filesystem::file_size(DbPath("maint")), 2048u + 2 * 3 * 2048u);

  // Clear cuts the file to its header page, and records can be written right after.
  ASSERT_EQ(flat_->ClearDataBase(again, 0), 0);
  EXPECT_EQ(Records(again), 0u);
  EXPECT_EQ(std::filesystem::file_size(DbPath("maint")), 2048u);
  WriteDocument(again, 7);
  EXPECT_EQ(Records(again), 1u);
}

TEST_F(RecordMethodsTest, StatusAndFlagsRefuseWork) {
  uint32_t id = Create("status");
  WriteDocument(id, 1, "text");
  // Flags 0x2 makes page reads return -1 and write the log line.
  ASSERT_EQ(flat_->SetValue(id, std::string("Flags"), Variant::UI4(0x2)), 0);
  std::string text;
  EXPECT_EQ(page_->ReadPage(id, 1, &text), -1);
  EXPECT_NE(Log().find("DB is not optimized!\n"), std::string::npos);

  // Status 0x4 turns writes and Clear away with E_PENDING, and 0x2 does the same to reads;
  // counting records still works.
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0x4)), 0);
  EXPECT_EQ(flat_->WriteRecord(id, 0), E_PENDING);
  EXPECT_EQ(flat_->WriteRecordAsText(id, std::string("x")), E_PENDING);
  EXPECT_EQ(flat_->ClearDataBase(id, 0), E_PENDING);
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0x2)), 0);
  EXPECT_EQ(flat_->ReadRecord(id, 0), E_PENDING);
  EXPECT_EQ(flat_->ReadRecordAsText(id, 0, &text), E_PENDING);
  EXPECT_EQ(page_->ReadPage(id, 0, &text), E_PENDING);
  EXPECT_EQ(Records(id), 1u);
}

TEST_F(RecordMethodsTest, UnknownConnectionsGetTheirDocumentedAnswers) {
  // Reads give -1, WriteRecordAsText gives E_ACCESSDENIED and ChangeRecordAsText gives -2 even
  // with no text; the log prints the id in hex.
  const uint32_t unknown = 0x7777;
  std::string text;
  EXPECT_EQ(flat_->ReadRecord(unknown, 0), -1);
  EXPECT_EQ(flat_->ReadRecordAsText(unknown, 0, &text), -1);
  EXPECT_EQ(flat_->WriteRecordAsText(unknown, std::string("x")), E_ACCESSDENIED);
  EXPECT_EQ(flat_->ChangeRecordAsText(unknown, 0, nullptr, 0), -2);
  EXPECT_NE(Log().find("UNRESOLVED CALL 7777\n"), std::string::npos);
  EXPECT_NE(Log().find("UNRESOLVED ACCESS: 7777\n"), std::string::npos);
}

// Stands in for the vocabulary's encoder: upper-cases the text pages and
// marks them, and decodes by lower-casing.
class UpperCaseCodec : public storage::ContentsCodec {
 public:
  // Each contents page gets a '#' prefix and is upper-cased and padded with NULs to a full page;
  // the joined pages replace the record's contents.
  bool Encode(storage::RecordObject* record) override {
    ++encoded;
    std::string pages;
    for (uint32_t k = 0; k < record->contents_page_count(); ++k) {
      std::string page = "#" + record->ContentsPage(k);
      for (char& c : page) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      page.resize(storage::kPageSize, '\0');
      pages += page;
    }
    return record->SetContentsPages(pages);
  }
  // Drops the '#' and everything from the first NUL, then lower-cases what is left; with no NUL,
  // substr takes the rest.
  std::string Decode(const uint8_t* data, size_t length) override {
    std::string text(reinterpret_cast<const char*>(data), length);
    text = text.substr(1, text.find('\0') - 1);
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // Counts Encode calls; one WriteRecord makes one.
  int encoded = 0;
};

TEST_F(RecordMethodsTest, InstalledCodecEncodesWrittenAndDecodesReadPages) {
  UpperCaseCodec codec;
  // Installed only while the record is written, so the reads below see what Encode stored.
  State().contentsCodec = &codec;
  uint32_t id = Create("coded");
  WriteDocument(id, 1, "some text");
  State().contentsCodec = nullptr;
  EXPECT_EQ(codec.encoded, 1);

  std::string text;
  ASSERT_EQ(page_->ReadPage(id, 1, &text), 0);
  EXPECT_EQ(text, "#SOME TEXT");  // Flags 0x1 clear: pages as stored
  ASSERT_EQ(flat_->SetValue(id, std::string("Flags"), Variant::UI4(0x1)), 0);
  // With Flags 0x1 set, the pages count as encoded, so the read fails while no codec is installed.
  EXPECT_EQ(page_->ReadPage(id, 1, &text), -1);  // encoded, nothing to decode with
  State().contentsCodec = &codec;
  ASSERT_EQ(page_->ReadPage(id, 1, &text), 0);
  EXPECT_EQ(text, "some text");
  ASSERT_EQ(page_->ReadPage(id, 0, &text), 0);
  EXPECT_EQ(text.rfind("<o:Document>", 0), 0u);  // header pages are never decoded
  // Cleared because codec is a local that goes away with the test.
  State().contentsCodec = nullptr;
}

}  // namespace
}  // namespace qelix::service
