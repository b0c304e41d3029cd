// The page procedures of the vocabulary pass on hand-made pages.
#include "engine/index/page_indexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/index/index_format.h"
#include "engine/index/word_codes.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_object.h"
#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::index {
namespace {

using Item = std::pair<uint32_t, uint64_t>;  // word code, position

// Packs up to three characters into a literal dword: the top bit is set and the first character
// sits in bits 16 to 23.
uint32_t Lit(const char (&three)[4]) {
  return 0x80000000u | uint32_t{uint8_t(three[0])} << 16 | uint32_t{uint8_t(three[1])} << 8 | uint8_t(three[2]);
}

// A zero-filled page with the given dwords at its start. The zero dword that follows them ends the
// page's text.
std::vector<uint8_t> TextPage(const std::vector<uint32_t>& dwords) {
  std::vector<uint8_t> page(storage::kPageSize, 0);
  for (size_t j = 0; j < dwords.size(); ++j) storage::PutU32(page.data() + 4 * j, dwords[j]);
  return page;
}

// The text form of a "Document" record with the given members, padded with NUL bytes to one page.
std::vector<uint8_t> HeaderPage(const std::vector<storage::RecordMember>& members) {
  storage::RecordObject record;
  record.set_name("Document");
  for (const auto& m : members) record.SetMember(m);
  std::string text = record.ToText();
  text.resize(storage::kPageSize, '\0');
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Splits each item into its code (bits 40 and up) and its masked position, then sorts, so
// comparisons do not depend on the order items were emitted in.
std::vector<Item> Items(OccurrenceRun& run) {
  std::vector<Item> items;
  for (size_t i = 0; i < run.size(); ++i) items.push_back({uint32_t(run.data()[i] >> 40), run.data()[i] & kPositionMask});
  std::sort(items.begin(), items.end());
  return items;
}

// The i-th chunk code of a word, as ChunkCodes writes them.
uint32_t Chunk(const char* word, uint32_t i = 0) {
  uint32_t out[kMaxChunks];
  ChunkCodes(word, out);
  return out[i];
}

class PageIndexerTest : public ::testing::Test {
 protected:
  void SetUp() override { run_.Reserve(16); }
  OccurrenceRun run_;
  SideTables tables_;
};

TEST_F(PageIndexerTest, LiteralWordsSitAtTheDwordThatEndsThem) {
  PageIndexer indexer(nullptr, false, &tables_);
  // The text reads "ab cations. " followed by an end dword, so "zzz" must not be indexed.
  const auto page = TextPage({Lit("ab "), Lit("cat"), Lit("ion"), Lit("s. "), 0, Lit("zzz")});
  indexer.TextPage(page.data(), 1, &run_);
  // Page 1 starts at position 512, since positions count dwords at 512 per page.
  const uint64_t p = 512;
  // Each word's chunks sit at the dwords up to and including the one where it ends: "ab" ends in
  // dword 0, and the three chunks of "cations" fall at dwords 1 to 3.
  std::vector<Item> want = {{Chunk("ab"), p}, {Chunk("cations", 0), p + 1}, {Chunk("cations", 1), p + 2},
                            {Chunk("cations", 2), p + 3}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Items(run_), want);  // nothing after the end dword
}

TEST_F(PageIndexerTest, AWordRunsOverIntoTheNextPageAndOneLetterWordsAreDropped) {
  PageIndexer indexer(nullptr, false, &tables_);
  auto first = TextPage({Lit("x y")});
  for (uint32_t j = 1; j < 512; ++j) storage::PutU32(first.data() + 4 * j, Lit("abc"));
  // Page 1: "x", then a word "y" + 511 x "abc" that runs on into page 2.
  indexer.TextPage(first.data(), 1, &run_);
  // "x" has one letter and is dropped; the long word has not ended yet, so nothing is emitted from
  // page 1.
  EXPECT_EQ(run_.size(), 0u);
  const auto second = TextPage({Lit("de ")});
  indexer.TextPage(second.data(), 2, &run_);
  // The word ends at page 2, dword 0 (position 1024): 8 chunks, the first
  // ones on positions of page 1.
  const std::vector<Item> items = Items(run_);
  // Only 8 chunks come out for the long word. The 8th matches the 8th chunk of its first 24
  // letters and sits at the end dword; the others sit one position apart before it.
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[7].first, Chunk("yabcabcabcabcabcabcabcab", 7));
  EXPECT_EQ(items[7].second, 1024u);
  EXPECT_EQ(items[0].second, 1024u - 7);
}

TEST_F(PageIndexerTest, VocabularyWordsAddEveryNormOfTheirFormAtTheirPosition) {
  using vocab::MakeCode;
  using vocab::MakeEntry;
  // One form with three norms, the last of them a stop word.
  vocab::Vocabulary v({MakeEntry("bank", MakeCode(1, vocab::kSameAsNext)),
                       MakeEntry("bank", MakeCode(2, vocab::kSameAsPrevious | vocab::kSameAsNext)),
                       MakeEntry("bank", MakeCode(3, vocab::kSameAsPrevious | vocab::kStopWord)),
                       MakeEntry("the", MakeCode(9, vocab::kStopWord)), MakeEntry("zeta", MakeCode(5, 0))});
  ASSERT_EQ(v.size(), 5u);
  const int64_t bank = v.Lookup("bank");
  // A vocabulary dword holds the entry index plus one; the bank dword below also carries bit 26
  // set.
  const uint32_t the = static_cast<uint32_t>(v.Lookup("the")) + 1;
  // "xyz" followed directly by "bank": the word's last chunk and the norms share j = 1.
  const auto page = TextPage({Lit("xyz"), static_cast<uint32_t>(bank) + 1 + (1u << 26), the, 0});
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    OccurrenceRun run;
    run.Reserve(4);
    PageIndexer indexer(&v, skip, &tables_);
    indexer.TextPage(page.data(), 3, &run);
    // Norm codes 1, 2 and 3 appear as item codes 0, 1 and 2, one less. With skipping on, the
    // stop-word norm and "the" (code 9, item 8) are left out.
    std::vector<Item> want = {{Chunk("xyz"), 1537}, {0, 1537}, {1, 1537}};
    if (!skip) want.push_back({2, 1537});
    if (!skip) want.push_back({8, 1538});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Items(run), want);
  }
}

TEST_F(PageIndexerTest, HeaderMembersGetFieldMarkersDatesAndRealPageStarts) {
  vocab::Vocabulary v(vocab::testing::Entries({{"go", 4}, {"goes", 4}}));
  PageIndexer indexer(&v, true, &tables_);
  const auto header = HeaderPage({storage::RecordMember::String("Title", "goes x qq"),
                                  storage::RecordMember::String("WriteTime", "13:05:07 2.3.2009")});
  indexer.HeaderPage(header.data(), 2, &run_);
  // Header page 2 starts at position 1024. Each member word is preceded by its field's marker at
  // the position before it.
  const uint64_t p = 1024;
  // Markers count down from kFieldMarkerBase by field number: Title is field 1, and WriteTime gets
  // 2 here.
  const uint32_t title = kFieldMarkerBase - 1, date = kFieldMarkerBase - 2;
  std::vector<Item> want = {{title, p}, {3, p + 1},            // goes: marker + its norm
                            {title, p + 2}, {Chunk("x"), p + 3},  // a one-letter member word counts
                            {title, p + 4}, {Chunk("qq"), p + 5},
                            {date, p + 6}, {Chunk("13"), p + 7},  // WriteTime words are indexed too
                            {date, p + 8}, {Chunk("05"), p + 9},
                            {date, p + 10}, {Chunk("07"), p + 11},
                            {date, p + 12}, {Chunk("2"), p + 13},
                            {date, p + 14}, {Chunk("3"), p + 15},
                            {date, p + 16}, {Chunk("2009", 0), p + 17}, {Chunk("2009", 1), p + 18}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Items(run_), want);
  // Each header page adds one dates entry; the page and record tables get their first real page.
  EXPECT_EQ(tables_.dates, std::vector<uint32_t>{2868786307u});
  EXPECT_EQ(tables_.record_starts, std::vector<uint32_t>{0});
  EXPECT_EQ(tables_.page_offsets, std::vector<uint32_t>{0});

  const auto undated = HeaderPage({storage::RecordMember::Integer("Size", 5)});
  indexer.HeaderPage(undated.data(), 3, &run_);
  // A record with no WriteTime member adds 0 to the dates.
  EXPECT_EQ(tables_.dates, (std::vector<uint32_t>{2868786307u, 0}));
}

TEST_F(PageIndexerTest, TwoPageMarksMakeThreeRealPages) {
  PageIndexer indexer(nullptr, false, &tables_);
  const auto header = HeaderPage({storage::RecordMember::String("Name", "doc")});
  indexer.HeaderPage(header.data(), 0, &run_);
  const auto text = TextPage({Lit("PG'"), Lit("R00"), Lit("01 "), Lit("one"), Lit(" PG"), Lit("'R0"),
                              Lit("002"), Lit(" tw"), Lit("o  "), 0});
  indexer.TextPage(text.data(), 1, &run_);
  // Real page 0 is the header page, 1 starts at 2048, 2 just past the
  // dword that ended the first mark (dword 2 of page 1).
  EXPECT_EQ(tables_.page_offsets, (std::vector<uint32_t>{0, 2048, 2048 + 3 * 4}));
  EXPECT_EQ(tables_.record_starts, std::vector<uint32_t>{0});

  // The next record's first real page follows.
  indexer.HeaderPage(header.data(), 2, &run_);
  // The second record's first real page is 3, after the first record's three.
  EXPECT_EQ(tables_.record_starts, (std::vector<uint32_t>{0, 3}));
}

TEST(FieldTree, NamesCutTo24BytesShareANumberAndTheTableReadsBack) {
  FieldTree tree;
  // Numbers are given in order of first insertion.
  EXPECT_EQ(tree.Insert("Title"), 1u);
  EXPECT_EQ(tree.Insert("abcdefghijklmnopqrstuvwxyz1234"), 2u);
  // Names are compared after being cut to 24 bytes, so these two share number 2.
  EXPECT_EQ(tree.Insert("abcdefghijklmnopqrstuvwxOTHER"), 2u);
  // The comparison ignores case.
  EXPECT_EQ(tree.Insert("TITLE"), 1u);
  EXPECT_EQ(tree.Insert("Author"), 3u);
  const std::string path = (std::filesystem::temp_directory_path() / ("ff." + std::to_string(getpid()))).string();
  ASSERT_TRUE(tree.Write(path));
  // The table is written as one 28-byte entry per distinct name.
  EXPECT_EQ(std::filesystem::file_size(path), 3u * 28);
  const std::optional<vocab::VocTable> table = LoadFieldTable(path);
  ASSERT_TRUE(table);
  // FieldNames lists the cut names in sorted order, each ending with a newline.
  EXPECT_EQ(FieldNames(*table), "abcdefghijklmnopqrstuvwx\nAuthor\nTitle\n");
  ASSERT_GE(table->Lookup("author"), 0);
  EXPECT_EQ((*table)[static_cast<size_t>(table->Lookup("author"))].code, 3);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qelix::index
