// The stored form of one saved result.
#include <gtest/gtest.h>

#include "app/qelix/saved_results.h"

namespace qelix::app {
namespace {

// Little-endian, low byte first: 0x01020304 becomes the bytes 04 03 02 01.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(SavedSlotTest, EncodesTheLayoutByteForByte) {
  SavedSlot slot;
  slot.found_documents = 0x01020304;
  slot.mark_words = "river rivers";
  slot.query = "river";
  slot.found_pages = 7;
  slot.search_msec = 15;
  slot.words_order = true;
  slot.distance = 5;
  const std::string bytes = EncodeSlot(slot);
  // The layout runs: documents, then the mark words after a one-byte length (0x0c for their 12
  // characters), then the query after 0x05. Pages, time, one byte for words_order and the distance
  // follow.
  EXPECT_EQ(bytes, Le32(0x01020304) + "\x0criver rivers" + "\x05river" + Le32(7) + Le32(15) + "\x01" + Le32(5));

  // Counts are read past: the engine's slots are gone after a close.
  SavedSlot restored = slot;
  restored.found_documents = restored.found_pages = 0;
  EXPECT_EQ(DecodeSlot(bytes), restored);
}

TEST(SavedSlotTest, LongStringsTakeTheWiderPrefixes) {
  struct Case {
    size_t length;
    std::string prefix;
  } cases[] = {
      {254, "\xFE"},
      {255, std::string("\xFF\xFF\x00", 3)},
      {0xFFFD, "\xFF\xFD\xFF"},
      {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
  };
  for (const Case& c : cases) {
    SavedSlot slot;
    slot.query = std::string(c.length, 'q');
    const std::string bytes = EncodeSlot(slot);
    // The query's prefix starts at offset 5, after the four document bytes and the zero length of
    // the empty mark words. Up to 254 a length is one byte. 255 is FF then 16-bit FF 00, and
    // 0xFFFD is FF then FD FF. 0xFFFE is FF, then FF FF, then 32-bit FE FF 00 00.
    EXPECT_EQ(bytes.substr(5, c.prefix.size()), c.prefix) << c.length;
    ASSERT_TRUE(DecodeSlot(bytes)) << c.length;
    EXPECT_EQ(DecodeSlot(bytes)->query, slot.query);
  }
}

TEST(SavedSlotTest, RefusesEveryDamagedValue) {
  SavedSlot slot;
  slot.mark_words = "cat";
  slot.query = "cat";
  const std::string bytes = EncodeSlot(slot);
  // Every shorter prefix of a good value, down to the empty string, is refused, and so is a value
  // with one extra byte.
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(DecodeSlot(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(DecodeSlot(bytes + "x"));
  // A length beyond the value, a wide-string marker, a 32-bit length beyond it.
  EXPECT_FALSE(DecodeSlot(Le32(0) + "\x40" + "cat"));
  EXPECT_FALSE(DecodeSlot(Le32(0) + std::string("\xFF\xFE\xFF", 3) + std::string(20, 'a')));
  EXPECT_FALSE(DecodeSlot(Le32(0) + std::string("\xFF\xFF\xFF", 3) + Le32(0xFFFFFFF0) + std::string(20, 'a')));
}

TEST(SavedSlotTest, StatusIsCutBeforeTheTime) {
  SavedSlot slot;
  EXPECT_EQ(SlotStatus(slot), QString());
  slot.found_pages = 3;
  slot.found_documents = 1;
  slot.search_msec = 15;
  // One document takes the singular, and the status keeps the space before the cut.
  EXPECT_EQ(SlotStatus(slot), QStringLiteral("Found 3 pages in 1 document "));
  EXPECT_EQ(SlotLink(0), QStringLiteral("#A"));
  // Slot numbers map to letters: 0 is A and 25 is Z.
  EXPECT_EQ(SlotLink(25), QStringLiteral("#Z"));
}

}  // namespace
}  // namespace qelix::app
