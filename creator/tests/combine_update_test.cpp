// Combine and update against the in-process engine and the real retrieval
// library: record order, alias and picture-base repair, carried-over
// statistics, deleted sources, refused starts, the update's side database,
// and searches over the results against searches over the parts.
#include "creator/combine_update.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "common/text/text.h"
#include "creator/alias_renumbering.h"
#include "creator/tests/creator_test_fixture.h"

namespace qelix::creator {
namespace {

namespace fs = std::filesystem;

// One record as the combine leaves it.
struct Doc {
  std::string file_name;  // as stored, with its alias
  std::string full_path;  // the alias expanded by the database's values
  // Stays -1 when the record has no PictBase member.
  int32_t pict_base = -1;
  // Records compare on all three fields, so a record whose alias or picture base was not rewritten
  // fails the comparison.
  bool operator==(const Doc&) const = default;
};

// Adds the record and search interfaces of the shared engine to the base fixture, plus helpers
// that run the creator's create, combine and update and read the results back.
class CombineUpdateTest : public testing::CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    // A fatal failure in the base setup leaves flat_ unusable, so no interfaces are queried.
    if (HasFatalFailure()) return;
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    search_ = com::QueryInterface<IKVRSearch>(flat_);
  }
  void TearDown() override {
    // These interfaces are released before the base fixture's own teardown runs.
    record_.reset();
    search_.reset();
    CreatorTest::TearDown();
  }

  std::string LogPath() const { return (home_ / "log.txt").string(); }

  fs::path Source(const std::string& folder) const { return home_ / "src" / folder; }

  // A database made by the creator from `sources`, documents *.txt.
  void CreateFrom(const std::string& name, const std::string& sources) {
    CreationSettings settings;
    settings.source_list = sources;
    settings.base_name = name;
    settings.base_path = DbPath(name);
    settings.extensions = "txt";
    settings.log_path = LogPath();
    settings.poll_interval_ms = 5;
    std::atomic<bool> cancel{false};
    // ASSERT in a void helper returns only from the helper; the calling test goes on after the
    // failure is recorded.
    ASSERT_TRUE(RunCreation(settings, InProcessEngine(), draxil_, progress_, cancel)) << name;
  }

  bool Combine(const std::string& first, const std::string& second, const std::string& target,
               uint32_t flags = 0) {
    CombineSettings settings;
    settings.first = first;
    settings.second = second;
    settings.target = target;
    settings.target_path = DbPath(target);
    settings.flags = flags;
    settings.log_path = LogPath();
    settings.poll_interval_ms = 5;
    // Every combine and update shares the fixture's progress_ and cancel_, so errors and End
    // counts build up across calls within one test.
    return RunCombine(settings, InProcessEngine(), progress_, cancel_);
  }

  bool Update(const std::string& name) {
    UpdateSettings settings;
    settings.base_name = name;
    settings.log_path = LogPath();
    settings.poll_interval_ms = 5;
    return RunUpdate(settings, InProcessEngine(), draxil_, progress_, cancel_);
  }

  // flags 0 reads a member with its alias expanded and 1 reads it as stored. A lookup failure or a
  // non-string value gives "".
  std::string Member(uint32_t id, const char* name, bool expanding) {
    Variant value;
    int32_t flags = expanding ? 0 : 1;
    if (record_->SearchMember(id, name, &value, &flags) != 0 || !value.IsString()) return "";
    return value.str();
  }

  // Reads records in index order; the tests compare positions, so the order a combine writes in
  // matters.
  std::vector<Doc> Docs(const std::string& name) {
    uint32_t id = 0;
    EXPECT_EQ(Connect(name, &id), 0) << name;
    uint32_t count = 0;
    flat_->NumberOfRecords(id, &count);
    std::vector<Doc> docs;
    for (uint32_t n = 0; n < count; ++n) {
      EXPECT_EQ(flat_->ReadRecord(id, n), 0);
      Doc doc{Member(id, "FileName", false), Member(id, "FileName", true)};
      Variant pict;
      int32_t plain = 1;
      // PictBase is read as stored (plain = 1); if it is missing, pict_base keeps -1.
      if (record_->SearchMember(id, "PictBase", &pict, &plain) == 0) doc.pict_base = pict.i4();
      docs.push_back(doc);
    }
    flat_->Disconnect(id);
    return docs;
  }

  // Full paths of the documents a query finds.
  std::set<std::string> Found(const std::string& name, const std::string& query) {
    uint32_t id = 0;
    EXPECT_EQ(Connect(name, &id), 0) << name;
    EXPECT_EQ(search_->FindByText(id, query, 0), 0) << query;
    uint32_t count = 1;  // any input but 0 asks for the found record count
    search_->NumberOfFound(id, &count);
    std::set<std::string> found;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t n = 0;
      EXPECT_EQ(search_->GetFoundRecordIndex(id, i, &n), 0);
      EXPECT_EQ(flat_->ReadRecord(id, n), 0) << n;
      // The expanded FileName is collected, so results compare by full path even when aliases
      // differ between databases.
      found.insert(Member(id, "FileName", true));
    }
    flat_->Disconnect(id);
    return found;
  }

  std::string StringValue(const std::string& db, const std::string& name) {
    Variant v;
    flat_->GetValueByName(db, name, &v);
    return v.IsString() ? v.str() : "";
  }
  // A missing or non-numeric value reads as -1, so it never equals a real sum.
  double NumberValue(const std::string& db, const std::string& name) {
    Variant v;
    flat_->GetValueByName(db, name, &v);
    return v.ToDouble().value_or(-1);
  }
  bool Listed(const std::string& name) {
    uint32_t v = 0;
    // True only when the lookup by database name returns 0, which here stands for the engine still
    // listing it.
    return flat_->GetDWValueByName(name, 5, &v) == 0;
  }

  std::string CreatorLog() {
    std::ifstream in(LogPath(), std::ios::binary);
    // Reads the whole log as bytes, so later checks see every line the runs appended.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::shared_ptr<IKVRRecord> record_;
  std::shared_ptr<IKVRSearch> search_;
};

// Two databases written record by record, so that their aliases, picture
// bases and statistics are exactly what the case needs.
class AliasRepairTest : public CombineUpdateTest {
 protected:
  // Creates a database, sets each Pn alias value and adds data_records data records. Those records
  // come before any document's picture base, so the count decides how far a combine shifts the
  // other database's picture bases.
  uint32_t Database(const std::string& name, const AliasValues& aliases, int data_records) {
    const uint32_t id = Create(name);
    for (const auto& [n, value] : aliases)
      EXPECT_EQ(flat_->SetValue(id, "P" + std::to_string(n), Variant::String(value)), 0);
    for (int i = 0; i < data_records; ++i) {
      std::vector<uint8_t> block = {2, 0, 0, 0, 9, 0, 0, 0, static_cast<uint8_t>('0' + i)};
      EXPECT_EQ(flat_->AddDataRecord(id, Variant::UI1Array(block), nullptr), 0);
    }
    return id;
  }
  // Builds one document record: contents, then PictBase, an optional DocClass and FileName, then
  // writes it.
  void Write(uint32_t id, const std::string& file_name, int32_t pict_base, const std::string& text,
             const std::string& doc_class = "") {
    ASSERT_EQ(record_->Create(id, std::string("Document"), 0), 0);
    ASSERT_EQ(record_->SetContents(id, text, 0), 0);
    const Variant pict = Variant::I4(pict_base);
    const Variant name = Variant::String(file_name);
    const Variant folder = Variant::String(doc_class);
    ASSERT_EQ(record_->AddMember(id, std::string("PictBase"), &pict, 0), 0);
    if (!doc_class.empty()) {
      ASSERT_EQ(record_->AddMember(id, std::string("DocClass"), &folder, 0), 0);
    }
    ASSERT_EQ(record_->AddMember(id, std::string("FileName"), &name, 0), 0);
    ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  }
  std::string DocClassOf(const std::string& db, uint32_t n) {
    uint32_t id = 0;
    EXPECT_EQ(Connect(db, &id), 0);
    EXPECT_EQ(flat_->ReadRecord(id, n), 0);
    const std::string doc_class = Member(id, "DocClass", false);
    flat_->Disconnect(id);
    return doc_class;
  }
  // Sets the three time values to one number, plus the size and the nType1 count, so that the
  // combine's sums can be checked.
  void Statistics(uint32_t id, int32_t time, double size, int32_t type1) {
    for (const char* name : {"CrTime", "VcTime", "AsTime"})
      flat_->SetValue(id, name, Variant::I4(time));
    flat_->SetValue(id, "DocsSize", Variant::R8(size));
    flat_->SetValue(id, "nType1", Variant::I4(type1));
  }
};

TEST_F(AliasRepairTest, IntoTheFirstSourceRenumbersTheSecondsAliasesAndPictureBases) {
  const uint32_t a = Database("A", {{1, "kvr:/A"}, {2, "/a"}}, 2);
  Write(a, "{{P2}}/a.txt", 0, "first source text");
  flat_->SetValue(a, "CrPath", Variant::String("/a"));
  Statistics(a, 100, 1000, 1);
  const uint32_t b = Database("B", {{1, "/b1"}, {2, "/b2"}, {3, "/b3"}}, 1);
  Write(b, "{{P1}}/x.doc", 0, "second source one");
  Write(b, "{{P3}}/sub/y.doc", 1, "second source two", "{{P3}}/sub");
  flat_->SetValue(b, "CrPath", Variant::String("/b1;/b2;/b3"));
  Statistics(b, 20, 300, 2);
  for (uint32_t id : {a, b}) {
    flat_->SaveDataBase(id, 0);
    flat_->Disconnect(id);
  }

  // Target equals the first source, so B's records are appended to A.
  ASSERT_TRUE(Combine("A", "B", "A")) << progress_.FirstError();
  EXPECT_TRUE(progress_.errors.empty());
  EXPECT_EQ(progress_.ends, 1);
  // B's aliases 1-3 move behind A's two, to 3-5. Its picture bases 0 and 1 shift by A's 2 data
  // records to 2 and 3. A's record is unchanged.
  const std::vector<Doc> expected = {{"{{P2}}/a.txt", "/a/a.txt", 0},
                                     {"{{P3}}/x.doc", "/b1/x.doc", 2},
                                     {"{{P5}}/sub/y.doc", "/b3/sub/y.doc", 3}};
  EXPECT_EQ(Docs("A"), expected);
  // DocClass gets the same renumbering as FileName: {{P3}}/sub becomes {{P5}}/sub.
  EXPECT_EQ(DocClassOf("A", 2), "{{P5}}/sub");
  const std::pair<const char*, const char*> aliases[] = {
      {"P1", "kvr:/A"}, {"P2", "/a"}, {"P3", "/b1"}, {"P4", "/b2"}, {"P5", "/b3"}, {"P6", ""}};
  for (const auto& [name, value] : aliases) EXPECT_EQ(StringValue("A", name), value) << name;
  // The time values add up (100 + 20 = 120), as do the size (1000 + 300) and nType1 (1 + 2).
  // CrPath joins both lists.
  EXPECT_EQ(StringValue("A", "CrPath"), "/a;/b1;/b2;/b3");
  EXPECT_EQ(NumberValue("A", "CrTime"), 120);
  EXPECT_EQ(NumberValue("A", "AsTime"), 120);
  EXPECT_EQ(NumberValue("A", "DocsSize"), 1300);
  EXPECT_EQ(NumberValue("A", "nType1"), 3);
  // Without the delete flag, B stays listed and its records keep their old aliases.
  EXPECT_TRUE(Listed("B"));
  EXPECT_EQ(Docs("B")[0].file_name, "{{P1}}/x.doc");  // the source is left as it was

  const std::string log = CreatorLog();
  EXPECT_NE(log.find("Combining  started...\n"), std::string::npos);
  EXPECT_NE(log.find("Combining finished.\n"), std::string::npos);
}

TEST_F(AliasRepairTest, IntoANewDatabaseKeepsTheLargerSourcesAliasesWhicheverIsNamedFirst) {
  const uint32_t small = Database("Small", {{1, "/s"}}, 0);
  Write(small, "{{P1}}/s.txt", 0, "small");
  const uint32_t large = Database("Large", {{1, "/l1"}, {2, "/l2"}}, 3);
  for (int i = 0; i < 4; ++i) Write(large, "{{P2}}/l" + std::to_string(i), 0, std::string(5000, 'w'));
  for (uint32_t id : {small, large}) {
    flat_->SaveDataBase(id, 0);
    flat_->Disconnect(id);
  }

  // Small is named first, yet Large, with 3 data records and 4 large documents, keeps its aliases
  // and comes first.
  ASSERT_TRUE(Combine("Small", "Large", "Joined"));
  const std::vector<Doc> docs = Docs("Joined");
  ASSERT_EQ(docs.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(docs[i].file_name, "{{P2}}/l" + std::to_string(i));
  // Small's P1 goes to the first free slot, 3, and its picture base 0 shifts by Large's 3 data
  // records to 3.
  EXPECT_EQ(docs[4], (Doc{"{{P3}}/s.txt", "/s/s.txt", 3}));
  EXPECT_EQ(StringValue("Joined", "P1"), "/l1");
  EXPECT_EQ(StringValue("Joined", "P3"), "/s");
}

TEST_F(AliasRepairTest, RefusedWhileASourceIsBusy) {
  const uint32_t a = Database("A", {{1, "/a"}}, 0);
  Write(a, "{{P1}}/a.txt", 0, "a");
  const uint32_t b = Database("B", {{1, "/b"}}, 0);
  Write(b, "{{P1}}/b.txt", 0, "b");
  // As while its index is being built.
  ASSERT_EQ(flat_->SetValue(b, "Status", Variant::I4(KVR_FLAG_BUSY)), 0);

  EXPECT_FALSE(Combine("A", "B", "A"));
  // A refused combine reports exactly one error and still ends the progress once.
  EXPECT_EQ(progress_.errors, std::vector<std::string>{"Can't combine databases: a database is empty or busy!"});
  EXPECT_EQ(progress_.ends, 1);
  // The status is cleared after the check; A is then confirmed untouched, still one record and no
  // P2.
  ASSERT_EQ(flat_->SetValue(b, "Status", Variant::I4(0)), 0);
  EXPECT_EQ(Docs("A").size(), 1u);
  EXPECT_EQ(StringValue("A", "P2"), "");
}

// Databases made by the creator from folders of text files.
class CreatedDatabasesTest : public CombineUpdateTest {};

TEST_F(CreatedDatabasesTest, TenAndFiveRecordsIntoANewDatabaseThenSourcesDeleted) {
  for (int i = 0; i < 10; ++i)
    Put(Source("ten") / ("t" + std::to_string(i) + ".txt"), "house number " + std::to_string(i) + " went");
  for (int i = 0; i < 5; ++i)
    Put(Source("five") / ("f" + std::to_string(i) + ".txt"), "the word " + std::to_string(i));
  CreateFrom("Ten", Source("ten").string());
  CreateFrom("Five", Source("five").string());
  const std::vector<Doc> ten = Docs("Ten"), five = Docs("Five");
  ASSERT_EQ(ten.size(), 10u);
  ASSERT_EQ(five.size(), 5u);

  // Flag 1 deletes the sources after the combine: afterwards they are neither listed nor on disk.
  ASSERT_TRUE(Combine("Ten", "Five", "All", 1));
  const std::vector<Doc> all = Docs("All");
  ASSERT_EQ(all.size(), 15u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(all[i], ten[i]);
  for (size_t i = 0; i < 5; ++i) {
    // {{P2}} of Five (its folder) is {{P4}} in All, behind Ten's P1 and P2.
    EXPECT_EQ(all[10 + i].full_path, five[i].full_path);
    EXPECT_TRUE(all[10 + i].file_name.starts_with("{{P4}}/")) << all[10 + i].file_name;
  }
  // The sources' own stored files moved into All along with the sources.
  EXPECT_EQ(StringValue("All", "P1"), "kvr:/All");
  EXPECT_EQ(StringValue("All", "P3"), "kvr:/All");
  EXPECT_EQ(NumberValue("All", "nType1"), 15);
  EXPECT_EQ(StringValue("All", "CrPath"), Source("ten").string() + ";" + Source("five").string());

  EXPECT_FALSE(Listed("Ten"));
  EXPECT_FALSE(Listed("Five"));
  EXPECT_FALSE(fs::exists(DbPath("Ten")));
  EXPECT_FALSE(fs::exists(DbPath("Five")));
  EXPECT_EQ(Found("All", "house").size(), 10u);
  EXPECT_EQ(Found("All", "word").size(), 5u);
}

TEST_F(CreatedDatabasesTest, TargetEqualToTheSecondSourceGetsTheFirstAppended) {
  Put(Source("one") / "one.txt", "goes first");
  Put(Source("two") / "two.txt", "goes second");
  Put(Source("two") / "three.txt", "goes third");
  CreateFrom("One", Source("one").string());
  CreateFrom("Two", Source("two").string());
  const std::vector<Doc> one = Docs("One"), two = Docs("Two");

  // The target is the second source, so Two keeps its records in place and One's follow. One's
  // folder, its P2, becomes P4 behind Two's two aliases.
  ASSERT_TRUE(Combine("One", "Two", "Two"));
  const std::vector<Doc> joined = Docs("Two");
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0], two[0]);
  EXPECT_EQ(joined[1], two[1]);
  EXPECT_EQ(joined[2].full_path, one[0].full_path);
  EXPECT_EQ(joined[2].file_name, "{{P4}}/one.txt");
  // Flag 0, so the appended source stays listed.
  EXPECT_TRUE(Listed("One"));  // no delete flag
  EXPECT_EQ(Found("Two", "go").size(), 3u);
}

TEST_F(CreatedDatabasesTest, UpdateAddsOnlyTheNewFileAndLeavesNoSideDatabase) {
  Put(Source("docs") / "old.txt", "an old house");
  Put(Source("docs") / "sub" / "older.txt", "an older word");
  CreateFrom("Docs", Source("docs").string());
  const std::vector<Doc> before = Docs("Docs");
  ASSERT_EQ(before.size(), 2u);

  // Nothing new: nothing changes, and that is a success.
  ASSERT_TRUE(Update("Docs")) << progress_.FirstError();
  EXPECT_EQ(Docs("Docs"), before);

  Put(Source("docs") / "sub" / "new.txt", "a new house went");
  ASSERT_TRUE(Update("Docs")) << progress_.FirstError();
  EXPECT_TRUE(progress_.errors.empty());
  const std::vector<Doc> after = Docs("Docs");
  ASSERT_EQ(after.size(), 3u);
  // Old records keep their positions and the new file is appended last; the house query then finds
  // old.txt and new.txt.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2].full_path, (Source("docs") / "sub" / "new.txt").string());
  EXPECT_EQ(Found("Docs", "house").size(), 2u);
  EXPECT_EQ(StringValue("Docs", "CrPath"), Source("docs").string());

  // The update works through a side database; afterwards it must be neither listed nor left as any
  // file under the databases folder.
  const std::string side = SideDatabaseName("Docs");
  EXPECT_FALSE(Listed(side));
  for (const auto& entry : fs::recursive_directory_iterator(home_ / "dbs"))
    EXPECT_EQ(entry.path().filename().string().find(side), std::string::npos) << entry.path();
  const std::string log = CreatorLog();
  EXPECT_NE(log.find("Update started...\n"), std::string::npos);
  EXPECT_NE(log.find("Updating finished.\n"), std::string::npos);
}

// A file the database holds as a stored file (here put there directly,
// as pictures are stored under their full paths) is known too.
TEST_F(CreatedDatabasesTest, UpdateSkipsFilesTheDatabaseStores) {
  const fs::path docs = Source("stored");
  Put(docs / "old.txt", "an old house");
  CreateFrom("Kept", docs.string());
  Put(docs / "deep" / "stored.txt", "a stored house");
  Put(docs / "new.txt", "a new house");
  uint32_t id = 0;
  ASSERT_EQ(Connect("Kept", &id), 0);
  const std::string bytes = "a stored house";
  std::vector<uint8_t> block = {2, 0, 0, 0, static_cast<uint8_t>(bytes.size() + 8), 0, 0, 0};
  block.insert(block.end(), bytes.begin(), bytes.end());
  // The file is stored under its full path, the way pictures are stored, so only the known-file
  // set's stored-path key can recognise it.
  ASSERT_EQ(flat_->AddDataFile(id, (docs / "deep" / "stored.txt").string(), Variant::UI1Array(block)), 0);
  flat_->Disconnect(id);

  ASSERT_TRUE(Update("Kept")) << progress_.FirstError();
  const std::vector<Doc> after = Docs("Kept");
  // Only new.txt is added. deep/stored.txt is skipped although no document record names it.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].full_path, (docs / "new.txt").string());
}

TEST_F(CreatedDatabasesTest, UpdateOfAnUnknownDatabaseFails) {
  EXPECT_FALSE(Update("Missing"));
  // A missing database yields one connect error and one End, with no partial work.
  EXPECT_EQ(progress_.errors, std::vector<std::string>{"Can't connect to database Missing!"});
  EXPECT_EQ(progress_.ends, 1);
}

// Random small collections: after a combine, and after an update, every
// query finds exactly the documents it found over the parts.
TEST_F(CreatedDatabasesTest, SearchesOverResultsFindWhatThePartsFound) {
  // Russian inflected pairs and "ёж"/"ежи" go through the same queries as the English words. Texts
  // are converted to Windows-1251 before being written.
  const std::vector<std::string> words = {"house", "houses", "go",    "went",  "word",
                                          "сталь", "стали", "ёж",    "ежи",   "zebra",
                                          "apple", "river", "stone", "cloud", "lamp"};
  const std::vector<std::string> queries = {"house", "go", "сталь", "ёж", "zebra", "apple river",
                                            "word lamp", "cloud"};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    // Fixed seeds make each random collection the same on every run.
    std::mt19937 random(seed);
    auto text = [&] {
      std::string t;
      const int length = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) t += words[random() % words.size()] + " ";
      return text::Utf8ToCp1251(t);
    };
    const std::string tag = std::to_string(seed);
    const fs::path left = Source("left" + tag), right = Source("right" + tag);
    const int left_files = 1 + static_cast<int>(random() % 5);
    const int right_files = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < left_files; ++i) Put(left / ("l" + std::to_string(i) + ".txt"), text());
    for (int i = 0; i < right_files; ++i) Put(right / "deep" / ("r" + std::to_string(i) + ".txt"), text());
    CreateFrom("Left" + tag, left.string());
    CreateFrom("Right" + tag, right.string());
    std::vector<std::set<std::string>> parts;
    for (const std::string& q : queries) {
      std::set<std::string> found = Found("Left" + tag, q);
      // The expected answer over the parts is the union of what each part finds.
      found.merge(Found("Right" + tag, q));
      parts.push_back(found);
    }
    ASSERT_TRUE(Combine("Left" + tag, "Right" + tag, "Both" + tag));
    for (size_t i = 0; i < queries.size(); ++i)
      EXPECT_EQ(Found("Both" + tag, queries[i]), parts[i]) << queries[i];

    // Files added to the left folder, then an update: the same as the
    // old database and a database of just the new files.
    const fs::path extra = Source("extra" + tag);
    for (int i = 0; i < 3; ++i) {
      const std::string body = text();
      Put(left / ("new" + std::to_string(i) + ".txt"), body);
      Put(extra / ("new" + std::to_string(i) + ".txt"), body);
    }
    CreateFrom("Extra" + tag, extra.string());
    std::vector<std::set<std::string>> expected;
    for (const std::string& q : queries) {
      std::set<std::string> found = Found("Left" + tag, q);
      // Extra holds copies of the new files. Their paths are mapped onto the same file names in
      // the left folder, where the update finds them.
      for (const std::string& path : Found("Extra" + tag, q))
        found.insert((left / fs::path(path).filename()).string());
      expected.push_back(found);
    }
    ASSERT_TRUE(Update("Left" + tag));
    // The update must add exactly the three new files to the left_files already there.
    EXPECT_EQ(Docs("Left" + tag).size(), static_cast<size_t>(left_files + 3));
    for (size_t i = 0; i < queries.size(); ++i)
      EXPECT_EQ(Found("Left" + tag, queries[i]), expected[i]) << queries[i];
  }
}

}  // namespace
}  // namespace qelix::creator
