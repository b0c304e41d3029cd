// The index pass on hand-made runs, reading the index back, and combining
// index files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/index/combine.h"
#include "engine/index/index_format.h"
#include "engine/index/index_handle.h"
#include "engine/index/index_pass.h"
#include "engine/index/run_merge.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/storage/page_format.h"

namespace qelix::index {
namespace {

namespace fs = std::filesystem;
using Lists = std::map<uint32_t, std::vector<uint64_t>>;  // word code -> ascending positions

// Two to the 31st. An index group stores only the low 31 bits of a position, and each time a list
// crosses a multiple of this value it first gets one kEscapeWord, as the expected lists below are
// built.
constexpr uint64_t k31 = uint64_t{1} << 31;

// Each test works in its own temporary directory named from the process id and the test name, so
// tests and parallel processes never share files; main_ is the database path from which the run,
// run-count and index paths are derived.
class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qxidx." + std::to_string(getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier interrupted run with the same process id and test name left
    // behind, so FilesLeft counts only this test's files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    main_ = (dir_ / "db.kvr").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a level-0 run: the run header, then the items as raw 8-byte values. Sorting first gives
  // the ascending order that the vocabulary pass writes its runs in. An empty run is the header
  // alone.
  static void WriteRun(const std::string& path, std::vector<uint64_t> items) {
    std::sort(items.begin(), items.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string header = RunHeader(kRunMagic, kHeaderSize, 0);
    std::fwrite(header.data(), 1, header.size(), f);
    if (!items.empty()) std::fwrite(items.data(), 8, items.size(), f);
    std::fclose(f);
  }
  // The run-count file is two 32-bit words, the number of level-0 runs and the group count; the
  // index pass reads it to know which runs to merge.
  void WriteRunCount(uint32_t runs, uint32_t groups) {
    uint8_t bytes[8];
    storage::PutU32(bytes, runs);
    storage::PutU32(bytes + 4, groups);
    std::FILE* f = std::fopen(RunCountPath(main_).c_str(), "wb");
    std::fwrite(bytes, 1, 8, f);
    std::fclose(f);
  }
  // An index file for `groups` groups holding `lists`, written from one run.
  std::string MakeIndex(const std::string& name, uint32_t groups, const Lists& lists) {
    // Turns each (code, position) pair into a packed item, so the whole index comes from a single
    // run and needs no level merging.
    std::vector<uint64_t> items;
    for (const auto& [code, positions] : lists)
      for (uint64_t p : positions) items.push_back(MakeItem(code, p));
    const std::string run = (dir_ / (name + ".run")).string();
    WriteRun(run, items);
    const std::string path = (dir_ / (name + ".ss")).string();
    // EXPECT rather than ASSERT, so the path is returned even when writing fails and the caller's
    // Open check reports the failure.
    EXPECT_TRUE(WriteIndex({run}, groups, path));
    return path;
  }
  // A zero second argument reads a list of any length, as the valid results on non-empty groups
  // show. Hits read from an index file always carry zero scores.
  static std::vector<uint32_t> Group(const IndexHandle& h, uint32_t g) {
    HitVector v = h.ReadGroup(g, 0, 65535);
    EXPECT_TRUE(v.valid());
    EXPECT_EQ(v.scores, std::vector<uint8_t>(v.coordinates.size(), 0));
    return v.coordinates;
  }
  size_t FilesLeft() const {
    size_t n = 0;
    // Anything other than db.ss, the finished index, counts: runs, intermediate levels and the
    // run-count file must all be gone after a pass.
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename() != "db.ss";
    return n;
  }

  fs::path dir_;
  std::string main_;
};

TEST(IndexNames, RunsAndRunCountFile) {
  // The level and run number are appended to the main path without its extension, as four hex
  // digits each (0x1a gives 001a), with a .ss extension.
  EXPECT_EQ(RunPath("/d/x.kvr", 0, 3), "/d/x0000_0003.ss");
  EXPECT_EQ(RunPath("/d/x.kvr", 1, 0x1a), "/d/x0001_001a.ss");
  EXPECT_EQ(RunCountPath("/d/x.kvr"), "/d/xCoded.vtb");
  // The dot in the directory name is not taken as the start of an extension.
  EXPECT_EQ(RunCountPath("/d.e/x"), "/d.e/xCoded.vtb");
}

// R runs of level 0 holding positions of 3 word codes; the index must hold
// every position of each code in order, and nothing but the index may remain.
TEST_F(IndexFileTest, LevelMergingForAnyRunCount) {
  // These run counts sit around the points where the expected number of progress reports changes:
  // none below 48 runs, three for 48 and 49, four for 50.
  for (uint32_t runs : {1u, 47u, 48u, 49u, 50u}) {
    SCOPED_TRACE(runs);
    Lists want;
    for (uint32_t n = 0; n < runs; ++n) {
      std::vector<uint64_t> items;
      for (uint32_t code = 0; code < 3; ++code) {
        // Run n holds positions n*1000 + 7*code, so each code's positions rise with n and want
        // stays in order. Code 2 also gets 5*2^31 added, which puts five escape words ahead of its
        // first value.
        const uint64_t position = uint64_t{n} * 1000 + code * 7 + (code == 2 ? 5 * k31 : 0);
        items.push_back(MakeItem(code, position));
        want[code].push_back(position);
      }
      items.push_back(MakeItem(20, n));  // beyond the group count: left out
      WriteRun(RunPath(main_, 0, n), items);
    }
    // The group count of 8 comes from this file, not from the runs, and it leaves code 20 outside
    // the index.
    WriteRunCount(runs, 8);
    std::vector<uint32_t> progress;
    // The first callback must return true for the pass to go on (the cancelling test makes it
    // false). Every progress value must stay below the 1000 given here.
    const IndexPassResult result = RunIndexPass(
        {main_, 1000, [] { return true; }, [] {}, [&](uint32_t p) { progress.push_back(p); }});
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.result_code, 0u);
    EXPECT_EQ(progress.size(), runs < 48 ? 0u : runs < 50 ? 3u : 4u);
    for (uint32_t p : progress) EXPECT_LT(p, 1000u);
    EXPECT_EQ(FilesLeft(), 0u);

    auto h = IndexHandle::Open(storage::CompanionPath(main_, storage::kIndexExt), false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->groups(), 8u);
    // Codes 3 to 7 have no positions and must read back as empty groups.
    for (uint32_t code = 0; code < 8; ++code) {
      std::vector<uint32_t> expect;
      uint64_t epoch = 0;
      for (uint64_t p : want[code]) {
        // Adds one escape for each multiple of 2^31 crossed since the last value. For code 2 in
        // run 0, position 5*2^31 + 14 gives five escapes, then 14.
        for (; epoch < (p >> 31); ++epoch) expect.push_back(kEscapeWord);
        expect.push_back(static_cast<uint32_t>(p & 0x7FFFFFFF));
      }
      EXPECT_EQ(Group(*h, code), expect) << code;
    }
  }
}

TEST_F(IndexFileTest, MissingOrZeroRunCountEndsThePass) {
  auto pass = [&] { return RunIndexPass({main_, 10, [] { return true; }, [] {}, nullptr}); };
  // With no run-count file at all, the pass ends with -1.
  EXPECT_EQ(pass().result, -1);
  WriteRunCount(0, kGroupCount);
  EXPECT_EQ(pass().result, -1);
  // A run-count file that names zero runs is deleted, not left for a later pass.
  EXPECT_FALSE(fs::exists(RunCountPath(main_)));
}

TEST_F(IndexFileTest, CancellingEndsWithoutAnIndexAndDeletesTheLevelsRuns) {
  // Fifty one-item runs, so the pass has merging to do.
  for (uint32_t n = 0; n < 50; ++n) WriteRun(RunPath(main_, 0, n), {MakeItem(1, n)});
  WriteRunCount(50, 4);
  int merges_allowed = 1;
  const IndexPassResult result =
      RunIndexPass({main_, 100, [&] { return merges_allowed-- > 0; }, [] {}, nullptr});
  EXPECT_EQ(result.result_code, kResultCancelled);
  EXPECT_FALSE(fs::exists(storage::CompanionPath(main_, storage::kIndexExt)));
  for (uint32_t n = 0; n < 50; ++n) EXPECT_FALSE(fs::exists(RunPath(main_, 0, n))) << n;
}

TEST_F(IndexFileTest, EscapeWordsAroundTwoToThe31AndEmptyGroups) {
  // Code 1 crosses 2^31 just below and at the boundary: 2^31-1 is stored as 0x7FFFFFFF with no
  // escape; 2^31 gives an escape, then 0. Code 2 jumps two epochs at once, so it gets two escapes
  // in a row.
  const std::string path = MakeIndex("x", 4, {{1, {5, k31 - 1, k31, k31 + 7, 2 * k31 + 5}}, {2, {3, 2 * k31 + 5}}});
  const std::vector<uint32_t> one = {5, 0x7FFFFFFF, kEscapeWord, 0, 7, kEscapeWord, 5};
  const std::vector<uint32_t> two = {3, kEscapeWord, kEscapeWord, 5};
  // Both reading modes of Open must give the same lists.
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory);
    auto h = IndexHandle::Open(path, in_memory);
    ASSERT_TRUE(h);
    EXPECT_EQ(Group(*h, 1), one);
    EXPECT_EQ(Group(*h, 2), two);
    EXPECT_TRUE(Group(*h, 0).empty());
    // An empty group has a range whose start equals its end.
    EXPECT_EQ(h->GroupRange(0).first, h->GroupRange(0).second);
    EXPECT_EQ(h->GroupRange(3).first, fs::file_size(path));  // the last group ends the file
    // Past the group count, GroupRange gives {0, 0} and ReadGroup gives length 0.
    EXPECT_EQ(h->GroupRange(4), (std::pair<uint64_t, uint64_t>{0, 0}));
    EXPECT_EQ(h->ReadGroup(9, 0, 65535).length, 0);
  }
  // Header bytes as stored.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A 2048-byte header, then one 8-byte start offset per group (4 groups, so 32 bytes).
  uint8_t header[2048 + 8 * 4];
  ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
  std::fclose(f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 9), std::string("KVRIND01\0", 9));
  EXPECT_EQ(storage::GetU32(header + 32), 1u);
  // Group data begins right after the directory: 2048 + 8*4.
  EXPECT_EQ(storage::GetU64(header + 40), 2048u + 32);
  EXPECT_EQ(storage::GetU32(header + 48), 4u);
  // Group 0 is empty, so groups 0 and 1 both start at 2080. Group 2 starts 7 dwords later because
  // group 1 holds seven 4-byte words.
  EXPECT_EQ(storage::GetU64(header + 2048), 2048u + 32);
  EXPECT_EQ(storage::GetU64(header + 2048 + 16), 2048u + 32 + 7 * 4);
}

TEST_F(IndexFileTest, ListsAboveTheStopLimitComeBackInvalid) {
  std::vector<uint64_t> positions(2000001);
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  const std::string path = MakeIndex("big", 2, {{0, positions}, {1, {1, 2}}});
  auto h = IndexHandle::Open(path, false);
  ASSERT_TRUE(h);
  // The limit here is 3000 x 655.35 = 1966050 entries, fewer than 2000001, so the list comes back
  // with length -1.
  EXPECT_EQ(h->ReadGroup(0, 3000, 65535).length, -1);
  EXPECT_EQ(h->ReadGroup(0, 3100, 65535).length, 2000001);  // 3100 x 655.35 > 2000001
  EXPECT_EQ(h->ReadGroup(1, 0, 65535).length, 2);
}

TEST_F(IndexFileTest, DamagedFilesOpenEmptyOrNotAtAll) {
  const std::string empty = (dir_ / "empty.ss").string();
  std::fclose(std::fopen(empty.c_str(), "wb"));
  // A zero-length file does not open.
  EXPECT_FALSE(IndexHandle::Open(empty, false));
  // A header and a zero directory, as a failed write leaves it.
  const std::string partial = (dir_ / "partial.ss").string();
  const std::string bytes = IndexHeader(4) + std::string(32, '\0') + std::string(8, '\x7f');
  std::FILE* f = std::fopen(partial.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The directory is all zeros, and the group reads below must give empty lists rather than fail.
  auto h = IndexHandle::Open(partial, true);
  ASSERT_TRUE(h);
  for (uint32_t g = 0; g < 3; ++g) EXPECT_TRUE(Group(*h, g).empty()) << g;
}

TEST_F(IndexFileTest, CombiningShiftsBsPositionsBehindAs) {
  // a and b are the two indexes. d is the shift for b's positions, passed to CombineIndexFiles as
  // d*4, and want is the combined list of word code 1.
  struct Case {
    const char* name;
    Lists a, b;
    uint64_t d;
    std::vector<uint32_t> want;  // the combined list of word code 1
  } cases[] = {
      {"d100", {{1, {1, 2, 3}}}, {{1, {5}}}, 100, {1, 2, 3, 105}},
      {"d2^31-3", {{1, {10}}}, {{1, {1, 7}}}, k31 - 3, {10, 0x7FFFFFFE, kEscapeWord, 4}},
      // B's own escape is not copied; its later values move by d + 2^31.
      {"escape in B", {{1, {4}}}, {{1, {3, k31 + 1}}}, 100, {4, 103, kEscapeWord, 101}},
      {"A already past 2^31", {{1, {k31 + 1}}}, {{1, {9}}}, k31 + 2, {kEscapeWord, 1, 11}},
      {"empty A", {}, {{1, {9}}}, 2 * k31, {kEscapeWord, kEscapeWord, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists b = c.b;
    // Group 3 exists only in b, so its single position 1 must come out as d+1, with escapes for
    // each multiple of 2^31.
    b[3] = {1};  // another group, shifted too
    const std::string a_path = MakeIndex("a", 4, c.a), b_path = MakeIndex("b", 4, b);
    const std::string out = (dir_ / "out.ss").string();
    std::atomic<uint32_t> progress{0};
    ASSERT_TRUE(CombineIndexFiles(a_path, b_path, out, c.d * 4, &progress, 50));
    auto h = IndexHandle::Open(out, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->groups(), 4u);
    EXPECT_EQ(Group(*h, 1), c.want);
    EXPECT_TRUE(Group(*h, 0).empty());
    const uint64_t shifted = c.d + 1;
    std::vector<uint32_t> three;
    for (uint64_t e = 0; e < (shifted >> 31); ++e) three.push_back(kEscapeWord);
    three.push_back(static_cast<uint32_t>(shifted & 0x7FFFFFFF));
    EXPECT_EQ(Group(*h, 3), three);
    // With a non-empty a, progress ends at the last argument (50). The empty-a case does not check
    // progress.
    if (!c.a.empty()) {
      EXPECT_EQ(progress, 50u);
    }
  }
}

TEST_F(IndexFileTest, CombiningRefusesDifferentGroupCounts) {
  const std::string a = MakeIndex("a", 4, {{1, {1}}}), b = MakeIndex("b", 8, {{1, {1}}});
  const std::string out = (dir_ / "out.ss").string();
  // Indexes with 4 and 8 groups cannot be combined.
  EXPECT_FALSE(CombineIndexFiles(a, b, out, 400, nullptr, 10));
  // Even on this refusal, the output file is created, left empty.
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);
}

}  // namespace
}  // namespace qelix::index
