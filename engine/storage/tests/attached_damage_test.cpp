// The attached data container under load and damage: many files survive
// reopening and deletes; a truncated or altered container is refused or
// answers "not found", never crashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_data.h"
#include "engine/storage/attached_format.h"
#include "engine/storage/tests/attached_test_items.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

using testing::Block;
using testing::Pattern;

// i % 100 spreads the small files over 100 folders, about 100 files each.
std::string SmallName(int i) { return "small" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt"; }
std::string LargeName(int i) { return "large/doc" + std::to_string(i) + ".pdf"; }
// Payload sizes cycle through 1..3000 bytes, so every small block holds at least one byte.
std::vector<uint8_t> SmallBlock(int i) { return Block(2, Pattern(1 + i % 3000, i)); }
// Large enough to span many sectors and several FAT blocks; the benchmark
// stores far larger ones.
std::vector<uint8_t> LargeBlock(int i) { return Block(2, Pattern(150000 + 997 * i, 100000 + i)); }

// All three sessions of the next test reopen the same file; each scope closes the container before
// the next Open.
class AttachedDamageTest : public testing::TestFolder {};

TEST_F(AttachedDamageTest, ManyFilesSurviveReopeningAndDeletes) {
  constexpr int kSmall = 10000, kLarge = 100;
  const std::string path = PathOf("many.mds");
  {
    auto data = AttachedData::Open(path);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < kSmall; ++i) ASSERT_TRUE(data->PutFile(SmallName(i), SmallBlock(i))) << i;
    for (int i = 0; i < kLarge; ++i) ASSERT_TRUE(data->PutFile(LargeName(i), LargeBlock(i))) << i;
    // These data records are numbered 0..99 and hold SmallBlock(0..99), which the last loop reads
    // back by number.
    for (int i = 0; i < kLarge; ++i) ASSERT_TRUE(data->AddDataRecord(SmallBlock(i)));
  }
  {
    auto data = AttachedData::Open(path);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < kSmall; i += 2) ASSERT_TRUE(data->DeleteFile(SmallName(i))) << i;
    for (int i = 0; i < kLarge; i += 2) ASSERT_TRUE(data->DeleteFile(LargeName(i))) << i;
    // Freed sectors take new bytes while the rest must stay untouched.
    for (int i = 0; i < kLarge; i += 4) ASSERT_TRUE(data->PutFile(LargeName(i), LargeBlock(i + 1000)));
  }
  auto data = AttachedData::Open(path);
  ASSERT_NE(data, nullptr);
  std::vector<uint8_t> block;
  for (int i = 0; i < kSmall; ++i) {
    if (i % 2 == 0) {
      ASSERT_FALSE(data->GetFile(SmallName(i), nullptr)) << i;
    } else {
      ASSERT_TRUE(data->GetFile(SmallName(i), &block)) << i;
      ASSERT_EQ(block, SmallBlock(i)) << i;
    }
  }
  for (int i = 0; i < kLarge; ++i) {
    // For i = 4 the file was deleted and put again, for i = 2 it stays deleted, and for i = 3 it
    // was never touched.
    const bool replaced = i % 4 == 0, deleted = i % 2 == 0 && !replaced;
    if (deleted) {
      ASSERT_FALSE(data->GetFile(LargeName(i), nullptr)) << i;
    } else {
      ASSERT_TRUE(data->GetFile(LargeName(i), &block)) << i;
      // A replaced file must hold the block written second (i + 1000), not the first one, and its
      // size differs from the original.
      ASSERT_EQ(block, LargeBlock(replaced ? i + 1000 : i)) << i;
    }
    // The data records written in the first session must survive the deletes and new writes that
    // came after them.
    ASSERT_TRUE(data->GetDataRecord(static_cast<uint32_t>(i), &block)) << i;
    ASSERT_EQ(block, SmallBlock(i)) << i;
  }
}

class DamagedContainer : public testing::TestFolder {
 protected:
  // Builds one undamaged container; `data` is destroyed at the end of SetUp, which closes the file
  // so it can be copied and reopened.
  void SetUp() override {
    TestFolder::SetUp();
    good_ = PathOf("good.mds");
    auto data = AttachedData::Open(good_);
    ASSERT_NE(data, nullptr);
    // Six records of 100, 3100, ... 15100 payload bytes, so they take different numbers of
    // sectors.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(data->AddDataRecord(Block(0, Pattern(100 + 3000 * i, i))));
    ASSERT_TRUE(data->PutFile("docs/a.txt", Block(2, Pattern(20000, 50))));
    ASSERT_TRUE(data->PutFile("docs/b.txt", Block(2, Pattern(300, 51))));
  }

  // Copies the good file's bytes, lets `damage` change them in memory, then writes them to
  // damaged.mds, first removing any earlier copy.
  std::string Damaged(const std::function<void(std::vector<uint8_t>&)>& damage) {
    std::vector<uint8_t> bytes = testing::Bytes(ReadFile(good_));
    damage(bytes);
    const std::string path = PathOf("damaged.mds");
    std::filesystem::remove(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  // Changes the counters stream with the compound-file layer itself.
  std::string WithCounters(const std::vector<uint8_t>& counters) {
    const std::string path = Damaged([](std::vector<uint8_t>&) {});
    auto file = cfb::CompoundFile::Open(path, cfb::OpenMode::kReadWrite);
    EXPECT_TRUE(file.ok());
    // The changed counters are written at offset 0 and committed through the compound-file layer.
    auto id = (*file)->CreateStream(cfb::kRootId, BytesToUnits(kCountersName));
    EXPECT_TRUE(id.ok());
    EXPECT_EQ((*file)->Write(*id, 0, counters), cfb::Error::kOk);
    EXPECT_EQ((*file)->Commit(), cfb::Error::kOk);
    return path;
  }

  // Every item either reads back or is reported missing.
  static void ReadEverything(AttachedData& data) {
    std::vector<uint8_t> block;
    // Results are thrown away: only the absence of a crash is checked, and the loop bound comes
    // from the counters the container accepted.
    for (uint32_t i = 0; i < data.counters().records; ++i) (void)data.GetDataRecord(i, &block);
    for (const char* name : {"", "docs/", "docs/a.txt", "docs/b.txt"}) (void)data.GetFile(name, &block);
  }

  std::string good_;
};

TEST_F(DamagedContainer, DamagedFilesAndCountersAreRefused) {
  // Encodes `records` with a zero second field, then cuts or zero-pads the encoding to `size`
  // bytes; 7 records is one more than the six stored.
  auto counters = [](uint32_t records, size_t size) {
    std::vector<uint8_t> bytes(kCountersSize);
    EncodeCounters({records, 0}, bytes.data());
    bytes.resize(size);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"cut inside the header", Damaged([](auto& b) { b.resize(100); })},
      {"header only", Damaged([](auto& b) { b.resize(512); })},
      {"signature altered", Damaged([](auto& b) { b[0] ^= 0x01; })},
      {"sector shift altered", Damaged([](auto& b) { b[30] ^= 0x04; })},
      {"more records counted than stored", WithCounters(counters(7, kCountersSize))},
      {"counters too short", WithCounters(counters(2, kCountersSize - 1))},
      {"counters too long", WithCounters(counters(2, kCountersSize + 4))},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachedData::Open(c.path), nullptr) << c.what;
  // The undamaged original still opens and reads.
  auto data = AttachedData::Open(good_);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->counters().records, 6u);
}

TEST_F(DamagedContainer, AlteredOrCutSectorsNeverCrash) {
  const size_t size = SizeOf(good_);
  // Integer division ignores a partial last sector; at least four whole 4096-byte sectors are
  // needed for the damage offsets to make sense.
  const size_t sectors = size / 4096;
  ASSERT_GE(sectors, 4u);
  std::vector<std::function<void(std::vector<uint8_t>&)>> damages;
  for (size_t s = 0; s < sectors; ++s) {
    // Each whole sector gets one xor with 0xA5 at every one of these offsets, plus a cut 1000
    // bytes into it: eleven damages per sector.
    for (size_t at : {0, 4, 64, 66, 116, 120, 124, 128 + 66, 128 + 116, 4000}) {
      damages.push_back([s, at](auto& b) { b[s * 4096 + at] ^= 0xA5; });
    }
    damages.push_back([s](auto& b) { b.resize(s * 4096 + 1000); });
  }
  int refused = 0;
  for (const auto& damage : damages) {
    auto data = AttachedData::Open(Damaged(damage));
    // A refused container ends this case; an accepted one must then survive reads and writes.
    if (!data) {
      ++refused;
      continue;
    }
    ReadEverything(*data);
    // Writing into a damaged file must not crash either.
    (void)data->PutFile("docs/new.txt", Block(2, Pattern(9000, 9)));
    (void)data->AddDataRecord(Block(0, Pattern(10, 9)));
  }
  // At least one damage has to be refused, so the run covers both the refusal path and the
  // read-what-you-can path.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qelix::storage
