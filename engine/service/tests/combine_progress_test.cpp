// The progress numbers of a combine and the page copy in runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/service/combine_copy.h"
#include "engine/service/combine_progress.h"

namespace qelix::service {
namespace {

// Checks two pieces of the combine. CombineProgress splits a progress total into a merge share,
// reported by merge_cap, and a copy share that AfterCopying fills in proportion to the bytes
// copied, stopping at total - 1 (or 0 for a zero total). CopyPageRuns copies a byte range between
// descriptors through a caller's buffer, calls back after each run, and returns an errno value on
// a short read or a failed write. The case comments trace how the expected caps follow from the
// source sizes.
TEST(CombineProgressTest, MergeShareThenCopyShareNeverReachingTheTotal) {
  const struct {
    uint32_t total;
    uint64_t a, b;
    bool target_is_a;
    uint32_t cap, half_copied;
  } cases[] = {
      // Into a new target: F = 1000 * 2(a + b) / 3.33(a + b) = 600.6, G = 399.4.
      {1000, 300000, 100000, 0, 399, 699},
      // Into A: F = 1000 * 2b / (1.33a + 3.33b) = 1000 * 2 / 4.66 = 429.2, G = 570.8.
      {1000, 100000, 100000, 1, 570, 785},
      // Only B's bytes count as copied then; a tiny total keeps below total - 1.
      {2, 0, 4096, 1, 0, 1},
      {0, 4096, 4096, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const CombineProgress p(c.total, c.a, c.b, c.target_is_a);
    EXPECT_EQ(p.merge_cap(), c.cap) << c.total << " " << c.a;
    // Into A, only B's bytes are copied; into a new target, both sources' bytes are copied.
    const uint64_t to_copy = c.target_is_a ? c.b : c.a + c.b;
    EXPECT_EQ(p.AfterCopying(to_copy / 2), c.half_copied) << c.total << " " << c.a;
    // A complete copy, or a count far past it, stops at total - 1, so progress stays below the
    // total until the combine ends.
    EXPECT_EQ(p.AfterCopying(to_copy), c.total ? c.total - 1 : 0);
    EXPECT_EQ(p.AfterCopying(10 * to_copy + 1), c.total ? c.total - 1 : 0);
  }
}

class CopyRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both files are unlinked right after mkstemp, so they disappear when their descriptors close.
    char from[] = "/tmp/qxcopy.XXXXXX";
    char to[] = "/tmp/qxcopy.XXXXXX";
    from_ = ::mkstemp(from);
    to_ = ::mkstemp(to);
    ::unlink(from);
    ::unlink(to);
    ASSERT_GE(from_, 0);
    ASSERT_GE(to_, 0);
    // The i / 2048 term makes each page's bytes differ from every other page's, so a copy from the
    // wrong offset shows up.
    for (int i = 0; i < 5 * 2048 + 100; ++i) source_.push_back(static_cast<char>(i * 7 + i / 2048));
    ASSERT_EQ(::pwrite(from_, source_.data(), source_.size(), 0), static_cast<ssize_t>(source_.size()));
  }
  void TearDown() override {
    ::close(from_);
    ::close(to_);
  }
  int from_ = -1, to_ = -1;
  std::string source_;
};

TEST_F(CopyRunsTest, CopiesInBufferSizedRunsAndReportsEachRun) {
  std::vector<uint8_t> buffer(2 * 2048);
  std::vector<uint64_t> reported;
  // Four pages starting at offset 2048, copied to offset 4096 through a 2-page buffer, make two
  // runs. The callback receives the running totals 4096 and 8192.
  ASSERT_EQ(CopyPageRuns(from_, 2048, to_, 4096, 4 * 2048, buffer, [&](uint64_t d) { reported.push_back(d); }), 0);
  EXPECT_EQ(reported, (std::vector<uint64_t>{4096, 8192}));
  std::string copied(4 * 2048, '\0');
  ASSERT_EQ(::pread(to_, copied.data(), copied.size(), 4096), static_cast<ssize_t>(copied.size()));
  EXPECT_EQ(copied, source_.substr(2048, 4 * 2048));
}

TEST_F(CopyRunsTest, ShortSourceAndFailedWriteAreErrors) {
  std::vector<uint8_t> buffer(2048);
  // The source holds 4 pages and 100 bytes behind offset 2048.
  EXPECT_EQ(CopyPageRuns(from_, 2048, to_, 2048, 5 * 2048, buffer, nullptr), EIO);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Writes to /dev/full fail with ENOSPC, and that value is returned.
  EXPECT_EQ(CopyPageRuns(from_, 0, full, 0, 2048, buffer, nullptr), ENOSPC);
  ::close(full);
  const int read_only = ::open("/dev/null", O_RDONLY);
  // Writing to a descriptor opened read-only yields EBADF.
  EXPECT_EQ(CopyPageRuns(from_, 0, read_only, 0, 2048, buffer, nullptr), EBADF);
  ::close(read_only);
}

}  // namespace
}  // namespace qelix::service
