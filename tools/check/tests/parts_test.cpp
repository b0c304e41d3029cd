// The markup reading and the attached data check on small files made by the
// real writers (RecordObject, AttachedData), each damaged in one place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_data.h"
#include "engine/storage/record_object.h"
#include "engine/storage/tests/attached_test_items.h"
#include "tools/check/checks.h"
#include "tools/check/markup_check.h"

namespace qelix::check {
namespace {

namespace fs = std::filesystem;
using storage::testing::Block;
using storage::testing::CompressedBlock;
using storage::testing::Pattern;

// Pads the markup with zero bytes to one full page; the checker needs a zero after the markup, as
// the all-blank page at the end of the test shows. Markup longer than a page would be cut.
std::string Page(std::string markup) {
  markup.resize(storage::kPageSize, '\0');
  return markup;
}

TEST(MarkupCheckTest, WriterMarkupPassesAndEachBreakIsPlaced) {
  storage::RecordObject record;
  record.set_name("Document");
  record.SetMember(storage::RecordMember::String("FileName", "/docs/a <b> c.txt"));
  record.SetMember(storage::RecordMember::Integer("Size", 12));
  record.SetMember(storage::RecordMember::Real("Weight", 1.5));
  // The real writer's output, with "<b>" inside a file name, must give no error.
  EXPECT_EQ(MarkupError(Page(record.ToText())), std::nullopt);
  EXPECT_EQ(MarkupError(Page("<o:KVRBase></o:KVRBase>   ")), std::nullopt);
  EXPECT_EQ(MarkupError(Page("<o:A><o:B><o:C>1</o:C></o:B></o:A>")), std::nullopt);

  // Each expected text is the start of the error, with byte offsets counted from the page start.
  // In the first case "<o:A>" and "<o:Size>12" take 15 bytes, so the misspelt closing tag begins
  // at byte 15. In the second, the blank at byte 30 is allowed and the x at 31 is not.
  const struct {
    std::string markup;
    std::string expected;
  } broken[] = {
      {"<o:A><o:Size>12</o:Sise></o:A>", "byte 15: expected \"</o:Size>\""},
      {"<o:A><o:Size>12</o:Size></o:A> x", "byte 31: only blanks may follow"},
      {"<o:A><o:Size>12", "byte 13: member \"Size\" is not closed"},
      {"<o:A><o:Size>12</o:Size>", "byte 24: expected \"</o:A>\""},
      {"Document", "byte 0: expected \"<o:\""},
      {"<o:A", "byte 3: tag name without \">\""},
      {"<o:><o:Size>1</o:Size></o:>", "byte 3: bad tag name"},
  };
  for (const auto& c : broken) {
    const auto error = MarkupError(Page(c.markup));
    ASSERT_TRUE(error.has_value()) << c.markup;
    // rfind at position 0 tests for a prefix, so the error may carry more words after the expected
    // text.
    EXPECT_EQ(error->rfind(c.expected, 0), 0u) << *error;
  }
  // A page of blanks has no zero byte to end the markup, which must be an error.
  EXPECT_NE(MarkupError(std::string(storage::kPageSize, ' ')), std::nullopt);  // no zero byte
}

class AttachedCheckTest : public ::testing::Test {
 protected:
  // Deletes the folder first because each case of DamagedItemsAndRecordsAreNamed calls SetUp again
  // to get a fresh container. The container holds two data records, the second compressed, and one
  // stored file, docs/a.txt.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qxcheck-mds." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Only main_path reaches the check; the reports are expected under mds_, the same name with
    // the .mds extension.
    facts_.main_path = (folder_ / "x.kvr").string();
    mds_ = (folder_ / "x.mds").string();
    auto data = storage::AttachedData::Open(mds_);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->AddDataRecord(Block(2, Pattern(300, 1))));
    ASSERT_TRUE(data->AddDataRecord(CompressedBlock(2, Pattern(5000, 2), (folder_ / "z.zip").string())));
    ASSERT_TRUE(data->PutFile("docs/a.txt", Block(2, Pattern(7000, 3))));
    ASSERT_TRUE(data->Flush());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the check; answers the report lines.
  std::string Check() {
    std::ostringstream out;
    Problems problems(&out);
    CheckAttachedData(facts_, problems);
    return out.str();
  }

  // Changes the stream at the end of `path`, element names from the root.
  void Edit(const std::vector<std::u16string>& path, const std::function<void(cfb::CompoundFile&, cfb::EntryId)>& edit) {
    // A failed ASSERT inside Edit returns from Edit alone, so the test still goes on to Check.
    auto file = cfb::CompoundFile::Open(mds_, cfb::OpenMode::kReadWrite);
    ASSERT_TRUE(file.ok());
    cfb::EntryId id = cfb::kRootId;
    for (const std::u16string& name : path) {
      auto child = (*file)->Find(id, name);
      ASSERT_TRUE(child.ok());
      id = *child;
    }
    edit(**file, id);
    ASSERT_EQ((*file)->Commit(), cfb::Error::kOk);
  }

  fs::path folder_;
  std::string mds_;
  DatabaseFacts facts_;
};

TEST_F(AttachedCheckTest, CleanContainerPasses) {
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(facts_.data_records, 2u);
}

TEST_F(AttachedCheckTest, DamagedItemsAndRecordsAreNamed) {
  const std::string records = storage::kDataRecordsName;
  // Data records are numbered from 0 in these names: Data1 is the second, compressed record, and
  // counters of 3 make Data2 the missing one.
  const std::vector<std::u16string> data1 = {storage::BytesToUnits(records), storage::DataRecordName(1)};
  const std::vector<std::u16string> file_a = {storage::ElementName("docs"), storage::ElementName("a.txt")};
  const struct {
    const char* label;
    std::function<void()> damage;
    std::string expected;
  } cases[] = {
      {"a byte of the deflated item",
       [&] {
         // Flips one bit at offset 2500 of the compressed stream so that it no longer unpacks.
         Edit(data1, [](cfb::CompoundFile& f, cfb::EntryId id) {
           uint8_t b = 0;
           ASSERT_TRUE(f.Read(id, 2500, std::span(&b, 1)).ok());
           b ^= 0x40;
           ASSERT_EQ(f.Write(id, 2500, std::span(&b, 1)), cfb::Error::kOk);
         });
       },
       records + "/Data1: compressed item does not unpack"},
      {"a block length",
       [&] {
         Edit(file_a, [](cfb::CompoundFile& f, cfb::EntryId id) {
           // 7008 is the length the block header still claims for the 7000-byte pattern, while the
           // stream is cut to 6000.
           ASSERT_EQ(f.Resize(id, 6000), cfb::Error::kOk);
         });
       },
       "docs/a.txt: block length 7008, the stream holds 6000 bytes"},
      {"a stream shorter than its header",
       [&] {
         // Five bytes is too short to hold an item block header at all.
         Edit(file_a, [](cfb::CompoundFile& f, cfb::EntryId id) { ASSERT_EQ(f.Resize(id, 5), cfb::Error::kOk); });
       },
       "docs/a.txt: 5 bytes: no item block header"},
      {"counters naming a third record",
       [&] {
         // The bytes 3, 0, 0, 0 at the start of the counters stream give a count of 3, one record
         // more than the two written.
         Edit({storage::BytesToUnits(storage::kCountersName)}, [](cfb::CompoundFile& f, cfb::EntryId id) {
           const uint8_t three[4] = {3, 0, 0, 0};
           ASSERT_EQ(f.Write(id, 0, three), cfb::Error::kOk);
         });
       },
       records + "/Data2: data record missing"},
      {"a pointer past the data records", [&] { facts_.largest_pict_base = 3; },
       std::string(storage::kCountersName) + ": 2 data records, but a record's \"PictBase\" is 3"},
  };
  // Each case damages a fresh container. facts_ is reset afterwards because the last case sets
  // largest_pict_base and the check itself fills in data_records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    c.damage();
    const std::string report = Check();
    EXPECT_NE(report.find(mds_ + ": " + c.expected), std::string::npos) << report;
    facts_ = DatabaseFacts{};
  }
}

// The same file name is tried first absent, then holding plain text, and each state has its own
// report.
TEST_F(AttachedCheckTest, MissingOrForeignFileIsReported) {
  fs::remove(mds_);
  EXPECT_NE(Check().find(mds_ + ": missing"), std::string::npos);
  std::ofstream(mds_) << "not a compound file at all";
  EXPECT_NE(Check().find(mds_ + ": not a readable compound file"), std::string::npos);
}

}  // namespace
}  // namespace qelix::check
