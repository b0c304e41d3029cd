// The found set's page/record map and the stored-folder listing parser.
#include <gtest/gtest.h>

#include "qelix/engine/client.h"

namespace qelix::engine {
namespace {

TEST(FoundSetTest, MapsPagesToRecordsAndFoundPages) {
  FoundSet found;
  // Records 0..2 with 3, 1 and 4 real pages; 8 pages in all.
  found.record_starts = {0, 3, 4, 8};
  found.page_bits = {0b01001001};  // pages 1, 4 and 7
  EXPECT_EQ(found.RecordOfPage(0), 0u);
  EXPECT_EQ(found.RecordOfPage(2), 0u);
  EXPECT_EQ(found.RecordOfPage(3), 1u);
  EXPECT_EQ(found.RecordOfPage(7), 2u);
  EXPECT_EQ(found.RecordOfPage(8), 3u);  // past the end: no record
  EXPECT_EQ(found.FoundPagesOf(0), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(found.FoundPagesOf(1).empty());
  EXPECT_EQ(found.FoundPagesOf(2), (std::vector<uint32_t>{4, 7}));
  EXPECT_TRUE(found.FoundPagesOf(3).empty());
  EXPECT_FALSE(found.PageFound(100));
}

TEST(FoundSetTest, LastRecordEndsAtThePageTotal) {
  // More real pages than the last record start suggests: its pages are kept.
  FoundSet found;
  found.record_starts = {0, 2, 40};
  found.page_bits.assign(5, 0);
  found.page_bits[4] = 0x01;  // page 39
  EXPECT_EQ(found.FoundPagesOf(1), (std::vector<uint32_t>{39}));
}

TEST(ParseListingTest, FoldersFilesAndSizes) {
  const std::string listing = "docs\\\nnote.txt\n1234\n\xEF\xE8\xF1\xFC\xEC\xEE.doc\n0\n";
  const std::vector<StoredEntry> entries = ParseListing(listing);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].name, "docs");
  EXPECT_FALSE(entries[1].folder);
  EXPECT_EQ(entries[1].name, "note.txt");
  EXPECT_EQ(entries[1].size, 1234u);
  EXPECT_EQ(entries[2].name, "письмо.doc");
  EXPECT_TRUE(ParseListing("").empty());
  // The storage's own elements never show; CR LF lines and "/" folders read too.
  const std::string internal = std::string(stored::kDataRecordsElement) + "\n12\n" +
                               stored::kCountersElement + "\n8\nsub/\r\n";
  const std::vector<StoredEntry> rest = ParseListing(internal);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_TRUE(rest[0].folder);
  EXPECT_EQ(rest[0].name, "sub");
  // A listing cut after a file name gives the name with size 0.
  EXPECT_EQ(ParseListing("cut.txt\n").at(0).size, 0u);
  // The engine marks folders with a slash; the file after one keeps its size.
  const std::vector<StoredEntry> slashed = ParseListing("home/\na.txt\n9\n");
  ASSERT_EQ(slashed.size(), 2u);
  EXPECT_TRUE(slashed[0].folder);
  EXPECT_EQ(slashed[0].name, "home");
  EXPECT_EQ(slashed[1].size, 9u);
}

TEST(StoredElementNameTest, CutsLongNamesAndTurnsColons) {
  std::string cyrillic;  // 70 characters, 140 UTF-8 bytes, 70 stored bytes
  for (int i = 0; i < 70; ++i) cyrillic += "ж";
  const struct {
    std::string name, stored;
  } cases[] = {
      {"note.txt", "note.txt"},
      {"C:", "C$"},
      {"отчёт.doc", "отчёт.doc"},
      {std::string(70, 'a') + ".txt", std::string(58, 'a') + ".txt"},
      {std::string(70, 'b') + ".longext", std::string(56, 'b') + ".longe"},
      {cyrillic, cyrillic.substr(0, 2 * 62)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoredElementName(c.name), c.stored) << c.name;
    EXPECT_EQ(StoredElementName(c.stored), c.stored) << "a stored name maps to itself";
  }
  EXPECT_TRUE(IsStorageElement("D.a.t.a.S.t.r.e.a.m0"));
  EXPECT_TRUE(IsStorageElement("D.a.t.a.S.t.o.r.a.g.e0"));
  EXPECT_FALSE(IsStorageElement("Data0"));
}

}  // namespace
}  // namespace qelix::engine
