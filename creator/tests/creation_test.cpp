// The creation sequence against the in-process engine and the real
// retrieval library, on a small folder of documents.
#include "creator/creation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "common/text/text.h"
#include "creator/tests/creator_test_fixture.h"
#include "retrieval/api/tests/zip_fixture.h"

namespace qelix::creator {
namespace {

namespace fs = std::filesystem;

class CreationTest : public testing::CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    // Stops here if the base fixture's SetUp already failed an ASSERT.
    if (HasFatalFailure()) return;
    docs_ = home_ / "docs";
    fs::create_directories(docs_ / "sub");
    Put(docs_ / "a.txt", "The quick brown fox jumps over the lazy dog.\n");
    Put(docs_ / "sub" / "b.txt", text::Utf8ToCp1251("Мама мыла раму. Мамы мыли рамы.\n"));
    // Besides the two text files, the folder holds a "~$" file that must be skipped, an empty file
    // and a zip with one text member.
    Put(docs_ / "~$report.doc", "temporary file of a word processor");
    Put(docs_ / "empty.txt", "");
    draxil::testing::WriteZip((docs_ / "pack.zip").string(),
                              {{"inner.txt", "zipped words inside an archive\n"}});

    settings_.source_list = docs_.string();
    settings_.base_name = "Docs";
    settings_.base_path = DbPath("Docs");
    settings_.log_path = (home_ / "log.txt").string();
    settings_.poll_interval_ms = 5;
  }

  bool Create() {
    // Runs the whole sequence against the in-process engine; the result is RunCreation's success
    // flag, and counters_ is filled as it runs.
    return RunCreation(settings_, InProcessEngine(), draxil_, progress_, cancel_, &counters_);
  }

  std::string StringValue(const char* name) {
    Variant v;
    EXPECT_EQ(flat_->GetValueByName("Docs", name, &v), 0) << name;
    // Returns a marker rather than an empty string, so a value of the wrong type shows up in the
    // failed comparison.
    return v.IsString() ? v.str() : std::string("<not a string>");
  }
  double NumberValue(const char* name) {
    Variant v;
    EXPECT_EQ(flat_->GetValueByName("Docs", name, &v), 0) << name;
    // Gives -1 when the value cannot be read as a number.
    return v.ToDouble().value_or(-1);
  }

  // Every record of the database as markup text.
  std::vector<std::string> Records() {
    // Connects to "Docs" afresh on each call and disconnects at the end, so repeated runs are read
    // from scratch.
    uint32_t id = 0;
    EXPECT_EQ(Connect("Docs", &id), 0);
    uint32_t count = 0;
    flat_->NumberOfRecords(id, &count);
    std::vector<std::string> records;
    for (uint32_t n = 0; n < count; ++n) {
      std::string text;
      EXPECT_EQ(flat_->ReadRecordAsText(id, n, &text), 0) << n;
      records.push_back(text);
    }
    flat_->Disconnect(id);
    return records;
  }

  std::string CreatorLog() {
    std::ifstream in(settings_.log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path docs_;
  CreationSettings settings_;
  CreationCounters counters_;
};

TEST_F(CreationTest, FolderBecomesDatabaseWithAliasesAndStatistics) {
  settings_.extensions = "txt,doc";
  ASSERT_TRUE(Create()) << progress_.FirstError();
  EXPECT_TRUE(progress_.errors.empty());
  EXPECT_EQ(progress_.ends, 1);
  EXPECT_TRUE(progress_.ended_with_success);

  // a.txt, sub/b.txt and empty.txt are counted; ~$report.doc never; the zip is not entered.
  EXPECT_EQ(counters_.documents_found, 3u);
  EXPECT_EQ(counters_.documents_met, 3u);
  // empty.txt is found and met but produces no record, so only two are written.
  EXPECT_EQ(counters_.documents_written, 2u);

  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  std::string all = records[0] + records[1];
  EXPECT_NE(all.find("{{P2}}/a.txt"), std::string::npos) << all;
  EXPECT_NE(all.find("{{P2}}/sub/b.txt"), std::string::npos) << all;
  EXPECT_NE(all.find("{{P2}}/sub"), std::string::npos);
  EXPECT_EQ(all.find("report"), std::string::npos);

  EXPECT_EQ(StringValue("P1"), "kvr:/Docs");
  EXPECT_EQ(StringValue("P2"), docs_.string());
  EXPECT_EQ(StringValue("CrPath"), docs_.string());
  EXPECT_EQ(StringValue("CrFilter"), "txt,doc");
  EXPECT_EQ(NumberValue("Status"), 0);  // restored after the run
  // nType1 matches the two written records; the empty file adds nothing to DocsSize either.
  EXPECT_EQ(NumberValue("nType1"), 2);
  EXPECT_EQ(NumberValue("nType2"), 0);
  EXPECT_EQ(NumberValue("DocsSize"), static_cast<double>(fs::file_size(docs_ / "a.txt") +
                                                          fs::file_size(docs_ / "sub" / "b.txt")));

  // The empty document is logged by path and not counted.
  const std::string log = CreatorLog();
  EXPECT_NE(log.find("Creation started...\n"), std::string::npos);
  EXPECT_NE(log.find((docs_ / "empty.txt").string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Creation finished.\n"), std::string::npos);
}

TEST_F(CreationTest, ZipIsEnteredOnlyWhenListed) {
  settings_.extensions = "txt,zip";
  ASSERT_TRUE(Create());
  // a.txt, sub/b.txt and the zip's inner.txt; empty.txt still gives no record.
  EXPECT_EQ(counters_.documents_written, 3u);
  const std::vector<std::string> records = Records();
  std::string all;
  for (const std::string& r : records) all += r;
  EXPECT_NE(all.find("{{P2}}/pack.zip/inner.txt"), std::string::npos) << all;
}

// How often each "FileName" member occurs among the records.
std::map<std::string, int> FileNames(const std::vector<std::string>& records) {
  // Takes the text between the first "<o:FileName>" of each record and the next '<'; records
  // without the tag are skipped. For example, "<o:FileName>{{P2}}/a.txt</…" counts "{{P2}}/a.txt"
  // once.
  constexpr std::string_view kOpen = "<o:FileName>";
  std::map<std::string, int> names;
  for (const std::string& r : records) {
    const size_t at = r.find(kOpen);
    if (at == std::string::npos) continue;
    const size_t from = at + kOpen.size();
    // If no '<' follows, the length wraps and substr takes the rest of the record.
    ++names[r.substr(from, r.find('<', from) - from)];
  }
  return names;
}

// A link back up the tree, and a link to a folder outside the sources.
TEST_F(CreationTest, LinkedFoldersAreLeftOutUnlessFollowedAndThenEnteredOnce) {
  settings_.extensions = "txt";
  // sub/loop points back to the source root, and escape points to a folder outside the sources.
  fs::create_symlink("..", docs_ / "sub" / "loop");
  fs::create_directories(home_ / "outside");
  Put(home_ / "outside" / "secret.txt", "Private words from outside the sources.\n");
  fs::create_directory_symlink(home_ / "outside", docs_ / "escape");

  ASSERT_TRUE(Create()) << progress_.FirstError();
  EXPECT_EQ(FileNames(Records()),
            (std::map<std::string, int>{{"{{P2}}/a.txt", 1}, {"{{P2}}/sub/b.txt", 1}}));

  // The second run follows links, so escape is entered while loop, which leads to a root already
  // entered, adds nothing.
  settings_.follow_links = true;
  ASSERT_TRUE(Create()) << progress_.FirstError();
  // Every folder once: the loop leads back to the root, which was entered.
  EXPECT_EQ(FileNames(Records()),
            (std::map<std::string, int>{{"{{P2}}/a.txt", 1},
                                        {"{{P2}}/escape/secret.txt", 1},
                                        {"{{P2}}/sub/b.txt", 1}}));
}

// Description files count from the source root down, and only when they
// are regular files: a FIFO must not stall the walk.
TEST_F(CreationTest, DescriptionFilesAboveTheRootOrNotRegularAreIgnored) {
  settings_.extensions = "txt";
  // A description above the root, reached both directly and through the a.txt.dscr symlink, must
  // not count. A FIFO named .dscr in sub must not stall the walk, while the root and per-file
  // descriptions still apply.
  Put(home_ / ".dscr", "Planted=above the root\n");
  Put(docs_ / ".dscr", "Author=Root folder\n");
  Put(docs_ / "sub" / "b.txt.dscr", "Author=Own file\n");
  ASSERT_EQ(mkfifo((docs_ / "sub" / ".dscr").c_str(), 0600), 0);
  fs::create_symlink(home_ / ".dscr", docs_ / "a.txt.dscr");

  ASSERT_TRUE(Create()) << progress_.FirstError();
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  std::string all = records[0] + records[1];
  EXPECT_EQ(all.find("Planted"), std::string::npos) << all;
  EXPECT_NE(all.find("Root folder"), std::string::npos) << all;
  EXPECT_NE(all.find("Own file"), std::string::npos) << all;
}

TEST_F(CreationTest, StopDuringVocabularyEndsWithoutSuccess) {
  settings_.extensions = "txt";
  // The progress fake stops the run when this operation is announced, before the index phase
  // begins.
  progress_.stop_at = "Creating index...";
  EXPECT_FALSE(Create());
  EXPECT_EQ(progress_.ends, 1);
  EXPECT_FALSE(progress_.ended_with_success);
  EXPECT_TRUE(progress_.errors.empty());
  // The index phase never started, and the database is left idle.
  for (const std::string& op : progress_.operations) EXPECT_NE(op, "Deflating index...");
  uint32_t status = 0;
  EXPECT_EQ(flat_->GetDWValueByName("Docs", 0, &status), 0);
  // Neither the busy flag nor the no-read flag may remain set after the stop.
  EXPECT_EQ(status & (KVR_FLAG_BUSY | KVR_FLAG_NOREAD), 0u);
}

TEST_F(CreationTest, MissingEngineStopsWithItsMessage) {
  // The factory fails with a fixed code, which the message must show in hex.
  EngineFactory failing = [](std::shared_ptr<IKVRFlat>*) { return com::HRESULT(0x80040154); };
  EXPECT_FALSE(RunCreation(settings_, failing, draxil_, progress_, cancel_));
  ASSERT_EQ(progress_.errors.size(), 1u);
  EXPECT_EQ(progress_.errors[0],
            "Can't run server or get connection to remote serever! Error 80040154");
  EXPECT_EQ(progress_.ends, 1);
}

TEST(DraxilBindingTest, MissingLibraryGivesTheReinstallMessage) {
  draxil::Binding binding;
  std::string error;
  EXPECT_FALSE(binding.Load("/nonexistent/folder", &error));
  // The message names the folder joined with libdraxil.so.
  EXPECT_EQ(error, "Error loading library /nonexistent/folder/libdraxil.so. Please, reinstall program.");
}

}  // namespace
}  // namespace qelix::creator
