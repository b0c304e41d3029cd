#include "retrieval/djvu/bzz_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "retrieval/djvu/tests/djvu_tools.h"

namespace qelix::djvu {
namespace {

using testing::BzzEncode;

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

std::string Prose(size_t n) {
  static const char* const kWords[] = {"the ", "index ", "page ", "words ", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE ",
                                       "found\n", "of ", "\xF0\x9F\x93\x84 ", "1998 ", "and "};
  std::mt19937 random(7);
  std::string s;
  while (s.size() < n) s += kWords[random() % 10];
  s.resize(n);
  return s;
}

class BzzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveProgram("bzz")) GTEST_SKIP() << "djvulibre-bin (bzz) is not installed";
  }
};

TEST_F(BzzTest, DecodesWhatTheReferenceEncoderWrites) {
  struct Case {
    const char* name;
    std::string input;
    int blockKb;
  };
  const Case cases[] = {
      {"one byte", "x", 0},
      {"short text", "hello world hello world\n", 0},
      {"random", RandomBytes(70000, 1), 0},
      {"zeros", std::string(5000, '\0'), 0},
      {"all byte values", [] {
         std::string s;
         for (int r = 0; r < 40; ++r)
           for (int c = 0; c < 256; ++c) s += static_cast<char>((c * 7 + r) & 0xFF);
         return s;
       }(), 0},
      {"utf-8 prose", Prose(300000), 0},
      // Three blocks: the contexts carry over from block to block.
      {"prose over blocks", Prose(2100 * 1024), 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string encoded = BzzEncode(c.input, c.blockKb);
    ASSERT_FALSE(encoded.empty());
    BzzResult result = DecodeBzz(Bytes(encoded));
    EXPECT_EQ(result.status, BzzStatus::kOk);
    EXPECT_TRUE(Text(result.data) == c.input) << "decoded " << result.data.size() << " of " << c.input.size();
  }
}

TEST(BzzEmpty, NoBytesAreAnEmptyStream) {
  // The reference encoder writes nothing for an empty input; the padding
  // read past the end then decodes as the closing empty block.
  BzzResult result = DecodeBzz({});
  EXPECT_EQ(result.status, BzzStatus::kOk);
  EXPECT_TRUE(result.data.empty());
}

TEST_F(BzzTest, LimitsStopOutputAndRefuseWork) {
  const std::string input = Prose(100000);
  const std::string encoded = BzzEncode(input);

  BzzLimits shortOutput;
  shortOutput.output = 10;
  BzzResult head = DecodeBzz(Bytes(encoded), shortOutput);
  EXPECT_EQ(head.status, BzzStatus::kOk);
  EXPECT_EQ(Text(head.data), input.substr(0, 10));

  BzzLimits littleWork;
  littleWork.work = 1000;
  BzzResult refused = DecodeBzz(Bytes(encoded), littleWork);
  EXPECT_EQ(refused.status, BzzStatus::kOverBudget);
  EXPECT_TRUE(refused.data.empty());
  EXPECT_EQ(refused.work, 0u);
}

TEST_F(BzzTest, CutStreamsFailOrGiveTheWholeText) {
  const std::string input = Prose(20000);
  const std::string encoded = BzzEncode(input);
  for (size_t cut = 0; cut < encoded.size(); cut += 1 + cut / 3) {
    SCOPED_TRACE(cut);
    BzzResult result = DecodeBzz(Bytes(encoded.substr(0, cut)));
    // The decoder reads padding past the end: a stream cut to its first
    // bytes reads as an empty stream, one cut inside its last bytes may
    // still come out whole.
    if (result.status == BzzStatus::kOk) {
      EXPECT_TRUE(result.data.empty() || Text(result.data) == input);
    }
  }
  EXPECT_NE(DecodeBzz(Bytes(encoded.substr(0, encoded.size() / 2))).status, BzzStatus::kOk);
}

TEST(BzzGarbage, EndsWithinTheLimits) {
  BzzLimits limits;
  limits.output = 1 << 16;
  limits.work = 8 << 20;
  int failures = 0;
  for (unsigned seed = 0; seed < 200; ++seed) {
    const std::string garbage = RandomBytes(1 + seed * 13 % 3000, seed);
    BzzResult result = DecodeBzz(Bytes(garbage), limits);
    EXPECT_LE(result.work, limits.work);
    EXPECT_LE(result.data.size(), limits.output);
    if (result.status != BzzStatus::kOk) ++failures;
  }
  // Random bytes are hardly ever a valid stream.
  EXPECT_GT(failures, 180);
  // A flipped byte inside a stream does not go unnoticed.
  std::string flipped = BzzEncode(Prose(5000));
  if (!flipped.empty()) {
    flipped[flipped.size() / 2] ^= 0x5A;
    BzzResult result = DecodeBzz(Bytes(flipped));
    EXPECT_FALSE(result.status == BzzStatus::kOk && Text(result.data) == Prose(5000));
  }
}

}  // namespace
}  // namespace qelix::djvu
