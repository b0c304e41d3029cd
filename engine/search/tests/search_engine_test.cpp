// Search end to end: records written with the record methods, vocabulary
// and index built by the engine, queries through FindByText, found pages
// read back with ReadPage.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/registry/registry.h"
#include "engine/base/tests/log_entries.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/service/tests/search_vocabulary.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {
namespace {

using com::Variant;

// FindByText flag bits as the tests use them. kTextOnly leaves out header pages, kOrdered asks for
// the terms in order, and Distance puts the proximity distance in bits 8 and up, so Distance(1) is
// 0x100.
constexpr uint32_t kTextOnly = 1u << 4;
constexpr uint32_t kOrdered = 1u << 16;
constexpr uint32_t Distance(uint32_t d) { return d << 8; }

class SearchEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallSearchVocabulary(home_);
    Restart();
    // The interfaces are queried only after Restart, from the flat_ it leaves.
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    search_ = com::QueryInterface<IKVRSearch>(flat_);
    page_ = com::QueryInterface<IKVRPage>(flat_);
  }
  void TearDown() override {
    record_.reset();
    search_.reset();
    page_.reset();
    EngineTest::TearDown();
  }

  void Write(uint32_t id, const std::string& name, const std::string& text) {
    WriteNamedDocument(*record_, id, name, text);
  }
  uint32_t Status(uint32_t id) {
    uint32_t v = 0;
    EXPECT_EQ(flat_->GetDWValue(id, 0, &v), 0);
    return v;
  }
  void BuildIndex(uint32_t id) {
    ASSERT_EQ(com::QueryInterface<IKVRVoc>(flat_)->BuildVocabulary(id, 0), 0);
    ASSERT_EQ(search_->BuildSearcher(id, 1), 0);
    // BuildSearcher may still be busy when it returns. The status word is polled every 5 ms, up to
    // 3000 times (15 s), until KVR_FLAG_BUSY clears.
    for (int i = 0; i < 3000 && (Status(id) & KVR_FLAG_BUSY); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Status(id) & KVR_FLAG_BUSY, 0u);
  }
  // The database of three documents most tests search.
  uint32_t Library(const std::string& name = "library") {
    const uint32_t id = Create(name);
    // Page marks end the pages of a document; gamma has none, so its text
    // shares the one real page with its members.
    Write(id, "alpha", "They were going home with books. PG'R0001");
    // beta's two marks give it two text pages: "книгами" lands on the first and "зебрасс" on the
    // second.
    Write(id, "beta", "Он пришёл с книгами. PG'R0001 Потом пришёл зебрасс PG'R0002");
    Write(id, "gamma", "Nothing of the kind here");
    BuildIndex(id);
    return id;
  }

  // Runs a query; answers the found records and found pages.
  struct Found {
    std::vector<uint32_t> records, pages;
  };
  Found Find(uint32_t id, const std::string& query, uint32_t flags = 0) {
    Found f;
    EXPECT_EQ(search_->FindByText(id, query, flags), 0) << query;
    // The two NumberOfFound calls differ only in the value their variable holds going in (1 and
    // 0). The second count is checked below against the pairs of the "Rank" answer.
    uint32_t records = 1, pages = 0;
    EXPECT_EQ(search_->NumberOfFound(id, &records), 0);
    EXPECT_EQ(search_->NumberOfFound(id, &pages), 0);
    for (uint32_t i = 0; i < records; ++i) {
      uint32_t r = 0;
      EXPECT_EQ(search_->GetFoundRecordIndex(id, i, &r), 0);
      f.records.push_back(r);
    }
    // The "Rank" selector answers (real page, weight) pairs, so only the even entries are pages.
    Variant rank = Variant::String("Rank");
    if (page_->GetFoundPages(id, &rank) == 0) {
      const std::vector<uint32_t>& pairs = rank.ui4_array();
      for (size_t i = 0; i < pairs.size(); i += 2) f.pages.push_back(pairs[i]);
    }
    EXPECT_EQ(f.pages.size(), pages) << query;
    return f;
  }
  std::string Page(uint32_t id, uint32_t n) {
    std::string text;
    EXPECT_EQ(page_->ReadPage(id, n, &text), 0);
    return text;
  }

  std::shared_ptr<IKVRRecord> record_;
  std::shared_ptr<IKVRSearch> search_;
  std::shared_ptr<IKVRPage> page_;
};

TEST_F(SearchEngineTest, AnyFormOfAWordFindsEveryFormOfItsLemma) {
  const uint32_t id = Library();
  // Real pages: alpha 0-1, beta 2-4, gamma 5.
  uint32_t real_pages = 1;
  ASSERT_EQ(page_->GetPageCount(id, &real_pages), 0);
  ASSERT_EQ(real_pages, 6u);

  // "went" and "going" are forms of one lemma, so the irregular form finds alpha's text page.
  Found f = Find(id, "went");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{0}));
  ASSERT_EQ(f.pages, (std::vector<uint32_t>{1}));
  EXPECT_NE(Page(id, 1).find("going"), std::string::npos);

  // Upper case and the base form still reach "книгами".
  f = Find(id, "КНИГА");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1}));
  ASSERT_EQ(f.pages, (std::vector<uint32_t>{3}));
  EXPECT_NE(Page(id, 3).find("книгами"), std::string::npos);

  // Not in the vocabulary: found through its chunk codes, on the page after the mark.
  f = Find(id, "Зебрасс");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1}));
  ASSERT_EQ(f.pages, (std::vector<uint32_t>{4}));
  EXPECT_NE(Page(id, 4).find("зебрасс"), std::string::npos);
  // A shorter word does not match the chunks of the longer one.
  EXPECT_TRUE(Find(id, "зебра").records.empty());
}

TEST_F(SearchEngineTest, ProximityOrderGroupsFieldsAndModes) {
  const uint32_t id = Library();
  // In alpha, "going" and "home" are adjacent, while "books" lies three words after "going". So
  // distance 1 finds "go home" but not "go books", and ordered search rejects "home go" and "books
  // go". With no distance bits, "go books" is found, and "##d200" widens the distance for the
  // terms after it. "(went house)" matches through "went", which sits next to "home". No record
  // holds any member of "(house word)".
  const struct {
    const char* query;
    uint32_t flags;
    std::vector<uint32_t> records;
  } cases[] = {
      {"go home", Distance(1), {0}},
      {"home go", Distance(1) | kOrdered, {}},
      {"go books", Distance(1), {}},
      {"go books", 0, {0}},
      {"books go", kOrdered, {}},
      {"go books", kOrdered, {0}},
      {"##d200 go books", Distance(1), {0}},
      {"(went house) home", Distance(1), {0}},
      {"home (house word)", 0, {}},
      {"книги a_b пришёл", 0, {1}},
      {"{Name=beta}", 0, {1}},
      {"{name=BETA} книги", 0, {1}},
      {"{Name=beta} going", 0, {}},
      {"{Name=delta}", 0, {}},
      {"alpha", 0, {0}},
      {"alpha", kTextOnly, {}},
      {"going", kTextOnly, {0}},
      {"nothing", 0, {2}},
      {"nothing", kTextOnly, {}},
      {"", 0, {}},
  };
  // The parser drops "a_b", so "книги a_b пришёл" searches only its other two words. Field
  // conditions match beta whatever the case of the field name and value, and they join a text rest
  // only where both hold. The name "alpha" and gamma's unmarked text lie on header pages, so they
  // vanish under kTextOnly, while alpha's "going" on page 1 stays.
  for (const auto& c : cases) EXPECT_EQ(Find(id, c.query, c.flags).records, c.records) << c.query;
}

TEST_F(SearchEngineTest, ResultsAcrossTwoDatabases) {
  const uint32_t first = Library("first");
  const uint32_t second = Library("second");
  // Both databases are reconnected as one connection. The second database's records and pages are
  // numbered after the first's three records and six real pages.
  ASSERT_EQ(flat_->Disconnect(first), 0);
  ASSERT_EQ(flat_->Disconnect(second), 0);
  uint32_t id = 0;
  ASSERT_EQ(Connect("first;second", &id), 0);

  // beta is record 1 in the first database and record 4 overall. Its text page 3 becomes page 9 in
  // the second database.
  Found f = Find(id, "книги");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{3, 9}));
  EXPECT_NE(Page(id, 9).find("книгами"), std::string::npos);
  uint32_t index = 0;
  // An index past the found records answers 0xFFFFFFFF.
  ASSERT_EQ(search_->GetFoundRecordIndex(id, 2, &index), 0);
  EXPECT_EQ(index, 0xFFFFFFFFu);
  uint32_t contents_pages = 9;
  std::string contents = "unset";
  // Found contents pages are never filled, so the call succeeds with a count of 0 and leaves the
  // string as it was.
  ASSERT_EQ(record_->GetFoundContentsPage(id, 0, &contents, &contents_pages, 0), 0);
  EXPECT_EQ(contents_pages, 0u);
  EXPECT_EQ(contents, "unset");
  Variant bits;
  ASSERT_EQ(page_->GetFoundPages(id, &bits), 0);
  // The bits cover 12 real pages, highest bit first. Page 3 is 0x80 >> 3 = 0x10 in byte 0, and
  // page 9 is 0x80 >> 1 = 0x40 in byte 1.
  EXPECT_EQ(bits.ui1_array(), (std::vector<uint8_t>{0x10, 0x40}));
  Variant ranked = Variant::String("RankedRecords");
  ASSERT_EQ(page_->GetFoundPages(id, &ranked), 0);
  // Both records weigh 1, one hit each, so the tie goes to the higher record and 4 comes first.
  EXPECT_EQ(ranked.ui4_array(), (std::vector<uint32_t>{4, 1, 1, 1}));
  Variant dated = Variant::String("DatedRecords");
  ASSERT_EQ(page_->GetFoundPages(id, &dated), 0);
  // Both date keys are 0, so record 4 again comes first.
  EXPECT_EQ(dated.ui4_array(), (std::vector<uint32_t>{4, 0, 1, 0}));
  Variant firsts;
  ASSERT_EQ(page_->GetPagesRecNos(id, &firsts), 0);
  // alpha, beta and gamma start on real pages 0, 2 and 5, and the second database repeats them
  // shifted by 6.
  EXPECT_EQ(firsts.ui4_array(), (std::vector<uint32_t>{0, 2, 5, 6, 8, 11}));
  uint32_t rec = 9;
  // With two storage pages per record, storage page 2 lies in record 1, numbered within its
  // database.
  ASSERT_EQ(page_->GetPageRecNo(id, 2, &rec), 0);
  EXPECT_EQ(rec, 1u);

  // Saved results: "#a" names slot 0 in every database's pass.
  ASSERT_EQ(search_->SaveResult(id, 0, 0), 0);
  // Slots 0 and 5 both hold the "книги" result. The searches below replace the current result, not
  // the slots.
  ASSERT_EQ(search_->SaveResult(id, 5, 0), 0);
  f = Find(id, "#a пришёл");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1, 4}));
  // "going" lies only in alpha, away from the saved beta hits, so joining it with "#a" finds
  // nothing.
  EXPECT_EQ(Find(id, "#a going").records, (std::vector<uint32_t>{}));
  EXPECT_EQ(Find(id, "went").records, (std::vector<uint32_t>{0, 3}));
  // After RestoreResult, GetFoundPages answers from slot 5's vector, while NumberOfFound still
  // counts the "went" search.
  ASSERT_EQ(search_->RestoreResult(id, 5), 0);
  uint32_t n = 1;
  ASSERT_EQ(search_->NumberOfFound(id, &n), 0);
  EXPECT_EQ(n, 2u);  // still the last search
  ASSERT_EQ(page_->GetFoundPages(id, &bits), 0);
  // One bit per storage page (2 databases x 3 records x 2 pages): the text
  // pages of both betas.
  EXPECT_EQ(bits.ui1_array(), (std::vector<uint8_t>{0x10, 0x40}));

  uint32_t ret = 7;
  // An empty slot answers -1 and zeroes the output, while slot 0 answers 1.
  EXPECT_EQ(search_->GetResultDWORD(id, 6, 0, &ret), -1);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(search_->GetResultDWORD(id, 0, 0, &ret), 0);
  EXPECT_EQ(ret, 1u);
  // Clearing with 0xFFFFFFFF empties slot 0 as well, so combining slots afterwards fails.
  EXPECT_EQ(search_->ClearResult(id, 0xFFFFFFFF), 0);
  EXPECT_EQ(search_->GetResultDWORD(id, 0, 0, &ret), -1);
  EXPECT_EQ(search_->CombineResults(id, 0, 1, 2, 0), -1);

  // A busy database holds the previous results back.
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(KVR_FLAG_BUSY)), 0);
  // While the status is busy the search answers E_PENDING and leaves the last results in place, as
  // the count of 2 below shows.
  EXPECT_EQ(search_->FindByText(id, std::string("книги"), 0), static_cast<HRESULT>(com::E_PENDING));
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0)), 0);
  ASSERT_EQ(search_->NumberOfFound(id, &n), 0);
  EXPECT_EQ(n, 2u);
  // A connection id that was never opened is refused with E_ACCESSDENIED.
  EXPECT_EQ(search_->FindByText(12345, std::string("x"), 0), static_cast<HRESULT>(com::E_ACCESSDENIED));
}

TEST_F(SearchEngineTest, FieldConditionsWithATextRestAnswerWithTheTextSearch) {
  const uint32_t id = Library();
  // The text rest decides the pages: only beta's text page 3, which fits in one byte of bits for
  // the six real pages.
  Found f = Find(id, "{Name=beta} книги");
  EXPECT_EQ(f.records, (std::vector<uint32_t>{1}));
  EXPECT_EQ(f.pages, (std::vector<uint32_t>{3}));
  Variant bits;
  ASSERT_EQ(page_->GetFoundPages(id, &bits), 0);
  EXPECT_EQ(bits.ui1_array(), (std::vector<uint8_t>{0x10})) << "only the text search's page";

  // No record meets the conditions: the text search is still logged, and
  // leaves the bit set of every real page empty.
  const size_t before = Log().size();
  f = Find(id, "{Name=delta} книги");
  EXPECT_TRUE(f.records.empty());
  EXPECT_TRUE(f.pages.empty());
  bits = Variant();
  ASSERT_EQ(page_->GetFoundPages(id, &bits), 0);
  EXPECT_EQ(bits.ui1_array(), (std::vector<uint8_t>{0x00}));
  // Only the log written by this search is read. Its first three messages show the field pass
  // running before the text pass.
  const auto messages = base::testing::LogMessages(Log().substr(before));
  ASSERT_TRUE(messages);
  ASSERT_GE(messages->size(), 3u);
  EXPECT_EQ((std::vector<std::string>(messages->begin(), messages->begin() + 3)),
            (std::vector<std::string>{"FINDBYTEXT (0): ", "Searching fields...\n", "Searching...\n"}));
}

// A hit belongs to the first record ending beyond it. A record rewritten
// behind the others after a search (the index still holds the old places)
// takes the hits of the records after its old place.
TEST_F(SearchEngineTest, HitsFollowTheRecordsAsTheyLieNow) {
  const uint32_t id = Create("moved");
  // Five short records come before the one holding the word, so the first search finds record 5.
  for (const char* name : {"r0", "r1", "r2", "r3", "r4"}) Write(id, name, std::string("text of ") + name);
  Write(id, "r5", "зебрасс");
  BuildIndex(id);
  EXPECT_EQ(Find(id, "зебрасс").records, (std::vector<uint32_t>{5}));

  // Record 1 is rewritten with 20000 bytes through ReadRecord, SetContents and ChangeRecord,
  // without rebuilding the index. The old hit place then resolves to record 1 as the records lie
  // now.
  ASSERT_EQ(flat_->ReadRecord(id, 1), 0);
  ASSERT_EQ(record_->SetContents(id, std::string(20000, 'x'), 0), 0);
  ASSERT_EQ(flat_->ChangeRecord(id, 1, 0), 0);
  EXPECT_EQ(Find(id, "зебрасс").records, (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace qelix::service::testing
