// Open-file buffers within the memory budget: a buffer that does not fit
// moves to a temporary file and reads and writes the same from there; the
// budget is given back when buffers go.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "shellext/fuse/item_buffer.h"

namespace qelix::fendrel {
namespace {

std::string ReadAll(const ItemBuffer& buffer) {
  std::string bytes(buffer.size(), '\0');
  const ssize_t n = buffer.Read(0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  return n < 0 ? "<error>" : bytes.substr(0, static_cast<size_t>(n));
}

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::vector<uint8_t> Block(const std::string& item) {
  std::vector<uint8_t> block(8, 0xEE);  // an item header the buffer skips
  block.insert(block.end(), item.begin(), item.end());
  return block;
}

TEST(ItemBufferTest, FetchedBlocksStayInMemoryUntilTheBudgetIsSpent) {
  MemoryBudget budget(100);
  int error = 0;
  auto first = ItemBuffer::Hold(Block(std::string(50, 'a')), 8, 58, budget, &error);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->in_memory());
  auto second = ItemBuffer::Hold(Block(std::string(60, 'b')), 8, 68, budget, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_FALSE(second->in_memory());
  EXPECT_EQ(ReadAll(*first), std::string(50, 'a'));
  EXPECT_EQ(ReadAll(*second), std::string(60, 'b'));
  uint8_t middle[4];
  EXPECT_EQ(second->Read(58, middle), 2);  // two bytes left at the end
  EXPECT_EQ(second->Read(60, middle), 0);
  first.reset();
  EXPECT_EQ(budget.used(), 0u);
  // A header that claims less than the block holds cuts the item there.
  auto cut = ItemBuffer::Hold(Block("abcdef"), 8, 11, budget, &error);
  EXPECT_EQ(ReadAll(*cut), "abc");
}

TEST(ItemBufferTest, WritesGrowInMemoryThenInAFileWithGapsOfZeros) {
  MemoryBudget budget(64);
  auto buffer = ItemBuffer::Empty(budget);
  ASSERT_EQ(buffer->Write(0, Bytes("hello")), 0);
  EXPECT_TRUE(buffer->in_memory());
  ASSERT_EQ(buffer->Resize(2), 0);
  ASSERT_EQ(buffer->Write(4, Bytes("!")), 0);  // the cut bytes do not come back
  EXPECT_EQ(ReadAll(*buffer), std::string("he\0\0!", 5));
  ASSERT_EQ(buffer->Write(100, Bytes("far")), 0);
  EXPECT_FALSE(buffer->in_memory());
  EXPECT_EQ(budget.used(), 0u);
  std::vector<uint8_t> all;
  ASSERT_EQ(buffer->CopyAll(&all), 0);
  ASSERT_EQ(all.size(), 103u);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 5), std::string("he\0\0!", 5));
  EXPECT_EQ(std::accumulate(all.begin() + 5, all.begin() + 100, 0), 0);
  EXPECT_EQ(std::string(all.begin() + 100, all.end()), "far");
  ASSERT_EQ(buffer->Resize(3), 0);
  EXPECT_EQ(ReadAll(*buffer), std::string("he\0", 3));
}

}  // namespace
}  // namespace qelix::fendrel
