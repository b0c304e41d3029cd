// The vocabulary pass over main data files made here page by page.
#include "engine/index/vocabulary_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "engine/index/index_format.h"
#include "engine/index/item_sort.h"
#include "engine/index/word_codes.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_object.h"
#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::index {
namespace {

namespace fs = std::filesystem;
using storage::kPageSize;

// A one-page "Document" record with a single Name member, padded with NUL bytes.
std::string HeaderPage(const std::string& name) {
  storage::RecordObject record;
  record.set_name("Document");
  record.SetMember(storage::RecordMember::String("Name", name));
  std::string text = record.ToText();
  text.resize(kPageSize, '\0');
  return text;
}

std::string TextPage(const std::vector<uint32_t>& dwords) {
  std::string page(kPageSize, '\0');
  for (size_t j = 0; j < dwords.size(); ++j) storage::PutU32(reinterpret_cast<uint8_t*>(page.data()) + 4 * j, dwords[j]);
  return page;
}

// Checks the run's header before reading: its first 9 bytes, and a data offset at byte 40 equal to
// kHeaderSize. The 8-byte items follow.
std::vector<uint64_t> ReadRun(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), kHeaderSize);
  EXPECT_EQ(bytes.substr(0, 9), std::string("TMPIND01\0", 9));
  EXPECT_EQ(storage::GetU64(reinterpret_cast<const uint8_t*>(bytes.data()) + 40), kHeaderSize);
  std::vector<uint64_t> items((bytes.size() - kHeaderSize) / 8);
  if (!items.empty()) std::memcpy(items.data(), bytes.data() + kHeaderSize, items.size() * 8);
  return items;
}

// The whole file as 32-bit words.
std::vector<uint32_t> ReadWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = storage::GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i);
  return words;
}

class VocabularyPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qxvp." + std::to_string(getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_.main_path = (dir_ / "db.kvr").string();
  }
  void TearDown() override {
    // Resets the chunk size, so a test's override does not carry over into later tests.
    SetChunkPagesForTesting(0);
    fs::remove_all(dir_);
  }
  // Appends one record made of `pages` (header page first).
  void AddRecord(const std::vector<std::string>& pages) {
    std::ofstream out(input_.main_path, std::ios::binary | std::ios::app);
    if (fs::file_size(input_.main_path) == 0) out << std::string(kPageSize, ' ');
    for (const std::string& p : pages) out << p;
    input_.record_sizes.push_back(static_cast<uint32_t>(pages.size() * kPageSize));
  }

  fs::path dir_;
  VocabularyPassInput input_;
};

TEST_F(VocabularyPassTest, ChunksBecomeSortedRunsWithSideTables) {
  std::ofstream(input_.main_path, std::ios::binary).close();
  // Five records of two pages each, ten pages in all: a header naming "doc" and a text page
  // holding "abc".
  for (int r = 0; r < 5; ++r) AddRecord({HeaderPage("doc"), TextPage({0x80616263u, 0x80202020u, 0})});
  // Four-page chunks split the ten pages into 4, 4 and 2, so the pass writes three runs.
  SetChunkPagesForTesting(4);
  std::vector<uint32_t> progress;
  input_.progress = [&](uint32_t p) { progress.push_back(p); };
  const VocabularyPassResult result = RunVocabularyPass(input_);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.pages, 10u);
  EXPECT_EQ(result.runs, 3u);
  // Progress is reported with the pages done after each full chunk, but not after the last chunk.
  EXPECT_EQ(progress, (std::vector<uint32_t>{4, 8}));  // not for the last chunk
  size_t items = 0;
  for (uint32_t n = 0; n < 3; ++n) {
    const std::vector<uint64_t> run = ReadRun(RunPath(input_.main_path, 0, n));
    EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
    items += run.size();
  }
  EXPECT_EQ(items, 5u * 3);  // per record: marker + chunk of "doc", chunk of "abc"
  EXPECT_EQ(ReadWords(RunCountPath(input_.main_path)), (std::vector<uint32_t>{3, kGroupCount}));
  // One zero date per record, since no record has a WriteTime member.
  EXPECT_EQ(ReadWords(storage::CompanionPath(input_.main_path, ".date")), std::vector<uint32_t>(5, 0));
  // 28 bytes is one field-table entry, for the single field name used here.
  EXPECT_EQ(fs::file_size(storage::CompanionPath(input_.main_path, ".ff")), 28u);
  // Each record starts one real page after the previous one.
  EXPECT_EQ(result.tables.record_starts, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST_F(VocabularyPassTest, CancellingInTheFirstChunkStillLeavesOneRunAndTheTables) {
  std::ofstream(input_.main_path, std::ios::binary).close();
  for (int r = 0; r < 4; ++r) AddRecord({HeaderPage("doc"), TextPage({0})});
  SetChunkPagesForTesting(2);
  // The pass is cancelled at its first check, yet the chunk already read is still written and the
  // pass still reports success.
  input_.cancelled = [] { return true; };
  const VocabularyPassResult result = RunVocabularyPass(input_);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.runs, 1u);
  EXPECT_TRUE(fs::exists(RunPath(input_.main_path, 0, 0)));
  EXPECT_FALSE(fs::exists(RunPath(input_.main_path, 0, 1)));
  EXPECT_EQ(ReadWords(RunCountPath(input_.main_path)), (std::vector<uint32_t>{1, kGroupCount}));
  EXPECT_TRUE(fs::exists(storage::CompanionPath(input_.main_path, ".ff")));
  // Only the first record has been read, so only one record start is recorded.
  EXPECT_EQ(result.tables.record_starts.size(), 1u);  // only the record read so far
}

// A run that does not reach the disk whole (the second run's file leads to
// a full device) fails the pass: no run count file hands the second pass
// an index without that run's words.
TEST_F(VocabularyPassTest, ARunThatCannotBeWrittenFailsThePass) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  std::ofstream(input_.main_path, std::ios::binary).close();
  for (int r = 0; r < 4; ++r) AddRecord({HeaderPage("doc"), TextPage({0x80616263u, 0})});
  SetChunkPagesForTesting(4);
  // The second run's path leads to a device where every write fails.
  fs::create_symlink("/dev/full", RunPath(input_.main_path, 0, 1));
  const VocabularyPassResult result = RunVocabularyPass(input_);
  EXPECT_EQ(result.result, -1);
  EXPECT_EQ(result.runs, 1u);
  EXPECT_FALSE(result.tables_built);
  // Without a run-count file, the index pass ends at once, as shown for the missing-file case.
  EXPECT_FALSE(fs::exists(RunCountPath(input_.main_path)));
}

// A database of 100000 pages (a sparse file of zero pages, so made at
// once) leaves stop words out; one page less keeps them.
TEST_F(VocabularyPassTest, StopWordsAreLeftOutFromOneHundredThousandPages) {
  vocab::Vocabulary v(vocab::testing::Entries({{"the", 7, true}, {"word", 8}}));
  input_.vocabulary = std::make_shared<vocab::Vocabulary>(std::move(v));
  // Words in a text page are the entry index plus one.
  const uint32_t the = static_cast<uint32_t>(input_.vocabulary->Lookup("the")) + 1;
  const uint32_t word = static_cast<uint32_t>(input_.vocabulary->Lookup("word")) + 1;
  for (uint32_t pages : {kStopWordPages - 1, kStopWordPages}) {
    SCOPED_TRACE(pages);
    {
      const int fd = ::open(input_.main_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      // Only the size is set, so the file stays sparse. It holds one leading page plus a record of
      // `pages` pages.
      ASSERT_EQ(::ftruncate(fd, kPageSize + uint64_t{pages} * kPageSize), 0);
      const std::string text = TextPage({the, word, 0});
      // The record's second page, page 1 of the record, so "the" is at position 512 and "word" at
      // 513.
      ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 2 * kPageSize), static_cast<ssize_t>(kPageSize));
      ::close(fd);
    }
    input_.record_sizes = {pages * kPageSize};
    const VocabularyPassResult result = RunVocabularyPass(input_);
    ASSERT_EQ(result.result, 0);
    std::vector<uint64_t> items;
    for (uint32_t n = 0; n < result.runs; ++n) {
      const std::vector<uint64_t> run = ReadRun(RunPath(input_.main_path, 0, n));
      items.insert(items.end(), run.begin(), run.end());
    }
    // Item codes are vocabulary codes minus one: "word" (8) becomes 7, and "the" (7) becomes 6.
    std::vector<uint64_t> want = {MakeItem(7, 512 + 1)};
    if (pages < kStopWordPages) want.insert(want.begin(), MakeItem(6, 512));
    EXPECT_EQ(items, want);
  }
}

TEST(SortSegments, MergedSegmentsAgreeWithASortOfTheSameItems) {
  std::mt19937_64 rng(7);
  // Item makers: made in position order as the pass makes them (codes over
  // the whole 24 bits, or few), in any order, and runs of equal items.
  const std::vector<std::pair<const char*, std::function<uint64_t(size_t)>>> makers = {
      {"position order", [&](size_t i) { return MakeItem(static_cast<uint32_t>(rng() % 0x1000000), i - rng() % 8); }},
      {"position order, 300 codes", [&](size_t i) { return MakeItem(static_cast<uint32_t>(rng() % 300), i + 9); }},
      {"any order", [&](size_t) { return MakeItem(static_cast<uint32_t>(rng() % 0x200000), rng() % 100000); }},
      {"any 64 bits", [&](size_t) { return rng(); }},
      {"few values", [&](size_t) { return MakeItem(static_cast<uint32_t>(rng() % 3), 5); }},
  };
  for (const auto& [name, make] : makers) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{70000}}) {
      for (size_t scratch_items : {size_t{1}, size_t{3000}, size_t{100000}}) {
        std::vector<uint64_t> items(n);
        for (size_t i = 0; i < n; ++i) items[i] = make(i + 8);
        std::vector<uint64_t> want = items;
        std::sort(want.begin(), want.end());
        std::vector<uint64_t> scratch(scratch_items);
        const std::vector<size_t> ends = SortSegments(items.data(), n, scratch.data(), scratch.size());
        // One segment for each scratch-sized piece of the items; zero items give no segments.
        EXPECT_EQ(ends.size(), (n + scratch_items - 1) / scratch_items);
        std::vector<uint64_t> merged;
        // The callback gets the merged output in blocks. Its return value is passed back, so
        // returning false would end the write with a failure.
        ASSERT_TRUE(WriteMerged(items.data(), ends, [&](const uint64_t* block, size_t count) {
          merged.insert(merged.end(), block, block + count);
          return true;
        }));
        EXPECT_EQ(merged, want) << name << ", " << n << " items, scratch " << scratch_items;
      }
    }
  }
}

}  // namespace
}  // namespace qelix::index
