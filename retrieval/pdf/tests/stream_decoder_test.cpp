/*
 * Tests DecodeFilters, which applies the named filters in list order to stream bytes and stops
 * output at the given limit, and DecodedSizeLimit, which derives that limit from the encoded size.
 */
#include "retrieval/pdf/stream_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace qelix::pdf {
namespace {

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out.resize(size);
  return out;
}

TEST(StreamDecoder, AppliesFilterChains) {
  struct Case {
    std::string data;
    std::vector<std::string> filters;
    std::string expected;
  };
  // RunLength: 0x04 copies the next 5 bytes, 0xFE repeats "!" 257 - 254 = 3 times, and 0x80 ends
  // the data. An unknown filter yields empty output.
  const Case cases[] = {
      {"48656C6C6F>", {"ASCIIHexDecode"}, "Hello"},
      {"48 65 6c 6C 6F>", {"AHx"}, "Hello"},
      {"87cURD]j7BEbo7~>", {"ASCII85Decode"}, "Hello world"},
      {std::string("\x04Hello\xFE!\x80", 9), {"RunLengthDecode"}, "Hello!!!"},
      {Deflate("text inside"), {"FlateDecode"}, "text inside"},
      {"raw", {}, "raw"},
      {"<41>", {"NoSuchFilter"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFilters(c.data, c.filters, 1 << 20), c.expected) << c.expected;
  }
  // ASCIIHex around Flate, applied in order.
  std::string deflated = Deflate("two filters");
  std::string hex;
  // Each byte becomes two uppercase hex digits, high nibble first.
  for (unsigned char b : deflated) {
    static const char* kDigits = "0123456789ABCDEF";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_EQ(DecodeFilters(hex + ">", {"ASCIIHexDecode", "FlateDecode"}, 1 << 20), "two filters");
}

TEST(StreamDecoder, OutputStopsAtTheLimit) {
  // These two encoded sizes map to limits of 11000 and 15999999 bytes.
  EXPECT_EQ(DecodedSizeLimit(10), 11000u);
  EXPECT_EQ(DecodedSizeLimit(100000), 15999999u);
  std::string bomb = Deflate(std::string(64 << 20, '\0'));
  std::string out = DecodeFilters(bomb, {"FlateDecode"}, DecodedSizeLimit(bomb.size()));
  EXPECT_EQ(out.size(), 15999999u);
  // An explicit limit of 100 cuts 5000 decoded bytes to exactly 100.
  EXPECT_EQ(DecodeFilters(Deflate(std::string(5000, 'a')), {"FlateDecode"}, 100).size(), 100u);
}

TEST(StreamDecoder, DamagedDataEndsEarly) {
  std::string deflated = Deflate(std::string(10000, 'z'));
  // Half the compressed stream still decodes to a prefix of the original.
  deflated.resize(deflated.size() / 2);
  std::string out = DecodeFilters(deflated, {"FlateDecode"}, 1 << 20);
  EXPECT_LT(out.size(), 10000u);
  EXPECT_EQ(out.find_first_not_of('z'), std::string::npos);
}

}  // namespace
}  // namespace qelix::pdf
