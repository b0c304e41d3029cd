/*
 * Checks ExtractDjvuText on DjVu files built in memory with the IFF helpers. Each page form yields
 * its text layer in Windows-1251, then the marker "   PG'R" with a four-digit page ordinal. Bytes
 * that are not a DjVu file yield nullopt. The bzz-encoded case runs only where that tool is
 * installed and is skipped otherwise.
 */
#include "retrieval/djvu/djvu_text.h"

#include <gtest/gtest.h>

#include "common/text/text.h"
#include "retrieval/djvu/tests/djvu_tools.h"
#include "retrieval/djvu/tests/iff_builder.h"

namespace qelix::djvu {
namespace {

using namespace testing;

// The span views the string's own bytes; 1 << 16 is 65536, large enough that only CutToCapacity
// meets the limit.
std::optional<std::string> Extract(const std::string& file, size_t capacity = 1 << 16) {
  return ExtractDjvuText({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, capacity);
}

TEST(DjvuText, PlainLayerBecomesWindows1251WithMarker) {
  auto text = Extract(DjvuFile(PageWithText("Hello \xD0\x9C\xD0\xB8\xD1\x80 \xE2\x80\x94 \xE2\x82\xAC\n")));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Hello \xCC\xE8\xF0 \x97 \x88\n   PG'R0000   ");
}

TEST(DjvuText, RefusesWhatIsNotDjvu) {
  EXPECT_FALSE(Extract(""));
  EXPECT_FALSE(Extract("%PDF-1.4"));
  EXPECT_FALSE(Extract("AT&T"));
  // A top chunk other than FORM is refused even when its type reads DJVU.
  EXPECT_FALSE(Extract("AT&TLIST" + BigEndian(4, 4) + "DJVU"));
  // Another form type is a DjVu file without pages.
  EXPECT_EQ(Extract(DjvuFile(Form("DJVI", Chunk("TXTa", TextLayer("shared"))))), "");
}

TEST(DjvuText, BundlePagesAreNumberedAndOtherChunksSkipped) {
  const std::string bundle = Form("DJVM", Chunk("DIRM", "odd") +  // odd length: one pad byte follows
                                              PageWithText("one") + Chunk("NAVM", "xx") +
                                              Form("DJVI", Chunk("TXTa", TextLayer("shared"))) +
                                              Form("DJVU", Chunk("INFO", "")) + PageWithText("three"));
  // Page numbers count DJVU forms, whether or not they hold text: the INFO-only form still gets
  // marker 0001 with nothing before it, while DIRM, NAVM and the DJVI form add nothing.
  EXPECT_EQ(Extract(DjvuFile(bundle)), "one   PG'R0000      PG'R0001   three   PG'R0002   ");
}

TEST(DjvuText, FirstTextChunkOfAPageCounts) {
  const std::string page = Form("DJVU", Chunk("TXTa", TextLayer("first")) + Chunk("TXTa", TextLayer("second")));
  EXPECT_EQ(Extract(DjvuFile(page)), "first   PG'R0000   ");
}

TEST(DjvuText, DamagedLayersGiveWhatIsThere) {
  struct Case {
    const char* name;
    std::string layer;
    std::string expected;
  };
  const Case cases[] = {
      {"length beyond the chunk", BigEndian(1000, 3) + "short", "short"},
      {"no length", "ab", ""},
      {"NUL inside", BigEndian(5, 3) + std::string("a\0b\xFF" "c", 5), "a b?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extract(DjvuFile(Form("DJVU", Chunk("TXTa", c.layer)))), c.expected + "   PG'R0000   ");
  }
  // A chunk that claims more than the file holds is read as far as it goes.
  std::string cut = DjvuFile(PageWithText("kept text"));
  // The five bytes cut are the pad byte and four of the layer's trailing zone bytes, so the text
  // itself is intact.
  EXPECT_EQ(Extract(cut.substr(0, cut.size() - 5)), "kept text   PG'R0000   ");
}

TEST(DjvuText, GarbageCompressedLayerGivesNoText) {
  const std::string page = Form("DJVU", Chunk("TXTz", std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0garbage", 15)));
  EXPECT_EQ(Extract(DjvuFile(page)), "   PG'R0000   ");
}

TEST(DjvuText, CutToCapacity) {
  const std::string file = DjvuFile(Form("DJVM", PageWithText("abcdef") + PageWithText("ghi")));
  // Capacity 8 keeps "abcdef" and two of the marker's leading blanks; capacity 0 gives an empty
  // string, not nullopt.
  EXPECT_EQ(Extract(file, 8), "abcdef  ");
  EXPECT_EQ(Extract(file, 0), "");
}

TEST(DjvuText, CompressedLayerFromTheReferenceEncoder) {
  if (!HaveProgram("bzz")) GTEST_SKIP() << "bzz is not installed";
  const std::string layer = TextLayer("\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 text");
  const std::string compressed = BzzEncode(layer);
  ASSERT_FALSE(compressed.empty());
  EXPECT_EQ(Extract(DjvuFile(Form("DJVU", Chunk("TXTz", compressed)))), "\xD2\xE5\xEA\xF1\xF2 text   PG'R0000   ");
}

}  // namespace
}  // namespace qelix::djvu
