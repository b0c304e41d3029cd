/*
 * Checks the allocator in both modes through a bool-parameterized fixture: zero fill, content kept
 * across growing and shrinking Resize, Array growth one element at a time, moves, refusal of
 * unknown addresses and the available-memory check. Physical-mode cases skip unless
 * EnableLockPrivilege(false) reports that locking is allowed, and TearDown returns to heap mode so
 * later tests allocate from the heap.
 */
#include "engine/memory/physical_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace qelix::memory {
namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

// Runs each case in heap mode and, where the process may lock memory, in
// physical mode.
class PhysicalMemoryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !EnableLockPrivilege(false)) GTEST_SKIP() << "cannot lock memory here";
    SetPhysicalMode(GetParam());
  }
  void TearDown() override { SetPhysicalMode(false); }
};

TEST_P(PhysicalMemoryTest, BlocksAreZeroFilledAndResizeKeepsContent) {
  auto* p = static_cast<uint8_t*>(Allocate(10000));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 10000));
  std::fill(p, p + 10000, 0xAB);

  auto* q = static_cast<uint8_t*>(Resize(p, 50000));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(std::all_of(q, q + 10000, [](uint8_t c) { return c == 0xAB; }));
  // Bytes 10000..49999 come from the grow and must read zero in both modes.
  EXPECT_TRUE(AllZero(q + 10000, 40000));

  auto* r = static_cast<uint8_t*>(Resize(q, 100));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(std::all_of(r, r + 100, [](uint8_t c) { return c == 0xAB; }));
  EXPECT_EQ(Release(r), 0);
  EXPECT_EQ(Release(nullptr), 0);
}

TEST_P(PhysicalMemoryTest, ArrayGrowsOneByOneAndShrinkZeroesTheTail) {
  Array<uint32_t> a;
  for (uint32_t i = 0; i < 5000; ++i) {
    ASSERT_TRUE(a.Resize(a.size() + 1));
    a[i] = i + 1;
  }
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(a[i], i + 1);
  // Shrinking to 10 zeroes elements 10..4999, so growing back to 20 shows zeros rather than the
  // old values 11..20.
  ASSERT_TRUE(a.Resize(10));
  ASSERT_TRUE(a.Resize(20));
  EXPECT_EQ(a[9], 10u);
  EXPECT_TRUE(AllZero(a.data() + 10, 10 * sizeof(uint32_t)));

  Array<uint32_t> b = std::move(a);
  // The moved-from Array is empty, so its destructor releases nothing.
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Modes, PhysicalMemoryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Physical" : "Heap"; });

TEST(PhysicalMemory, ReleaseOfUnknownAddressIsRefusedInPhysicalMode) {
  if (!EnableLockPrivilege(false)) GTEST_SKIP() << "cannot lock memory here";
  SetPhysicalMode(true);
  int not_a_block = 0;
  EXPECT_EQ(Release(&not_a_block), -1);
  SetPhysicalMode(false);
}

TEST(PhysicalMemory, CheckMemoryReportsAvailableAmount) {
  uint64_t available = 0;
  EXPECT_TRUE(CheckMemory(1, &available));
  EXPECT_GT(available, 0u);
  // No machine has UINT64_MAX bytes available, so this must be false.
  EXPECT_FALSE(CheckMemory(UINT64_MAX, &available));
}

}  // namespace
}  // namespace qelix::memory
