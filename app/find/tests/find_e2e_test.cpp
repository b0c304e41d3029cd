// End to end through the real programs: qelix-install writes the registry
// of a private QELIX_HOME, `creator create` turns folders of documents into
// databases through the engine host (torvaned, started on demand), and
// qelix-find (the program, and the library against the same host) finds
// Russian and English words in other grammatical forms on the right pages,
// with proximity, order and field filters.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/find/search.h"
#include "common/com/activation.h"
#include "common/com/kvr_remote.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/com/tests/child_program.h"
#include "common/draxil/doc_types.h"
#include "common/registry/registry.h"
#include "common/text/text.h"

namespace qelix::find {
namespace {

namespace fs = std::filesystem;

using com::testing::Outcome;
using com::testing::RunProgram;
using com::testing::WriteFile;

// A long text: the reader's automatic page marks split it into several pages.
// (The first line of every text here is long enough to be the whole title,
// the member "Name" on the member page 0.)
std::string Chronicle() {
  std::string text = "Valley Chronicle of the Quiet Years Before the Masons Came\n\nThe old ferry crossed the water in the spring.\n";
  for (int i = 0; i < 90; ++i) text += "Nothing happened on this quiet day in the valley.\n";
  text += "At last the masons built a bridge of stone.\n";
  for (int i = 0; i < 90; ++i) text += "Nothing happened on this quiet day in the valley.\n";
  return text;
}

class FindEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary " GLOBAL_VOCABULARY
              " is not built (target vocab_data); word forms cannot be checked without it";
      return;
    }
    root_ = fs::path("/tmp") / ("qxfind." + std::to_string(getpid()));
    com::testing::UsePrivateRuntime(root_);

    const fs::path docs = root_ / "docs";
    WriteFile(docs / "english/boats.txt",
              "River Boats and the People Who Worked on Them Long Ago\n\nThe boatmen went down the river with their children every autumn.\n"
              "They carried grain and timber to the towns.\n");
    WriteFile(docs / "english/garden.txt",
              "Notes on a Small Garden Behind the House at the Edge of Town\n\nThe gardener waters the beds each morning near the river bank.\n"
              "Beans climb the fence.\n");
    WriteFile(docs / "english/chronicle.txt", Chronicle());
    WriteFile(docs / "english/~$chronicle.txt", "A temporary copy about the river.\n");
    WriteFile(docs / "russian/reka.txt",
              "Города на реке и люди, что жили на её берегах в старину\n\nКаждую осень лодки везли зерно вниз по реке. Лодочники пели старые песни.\n");
    WriteFile(docs / "russian/sad.txt",
              text::Utf8ToCp1251("Заметки о маленьком саде за домом на краю нашего городка\n\nСадовник поливает грядки каждое утро. "
                                 "Яблоня даёт тень скамейке у реки.\n"));
    WriteFile(root_ / "other/note.txt", "Another Note Written on the Bank of a Wide Northern River\n\nThe river is wide here.\n");

    // Without a registered engine host the creator cannot work.
    Outcome install = Installer(false);
    if (install.status != 0) {
      skip_.clear();
      setup_error_ = "qelix-install failed: " + install.err;
      return;
    }
    Outcome orphan = Create("Orphan", docs);
    if (orphan.status != 1) setup_error_ = "creator without an engine host exited " + std::to_string(orphan.status);
    install = Installer(true);
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                       registry::Value::Dword(2));
    for (const auto& [name, folder] : {std::pair{"Docs", docs}, std::pair{"Other", root_ / "other"}}) {
      Outcome created = Create(name, folder);
      if (created.status != 0)
        setup_error_ += std::string("creator create ") + name + " exited " +
                        std::to_string(created.status) + ": " + created.err + "\n";
    }
  }

  static void TearDownTestSuite() {
    if (root_.empty()) return;
    WaitForHostExit();
    fs::remove_all(root_);
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static Outcome Installer(bool with_host) {
    std::vector<std::string> args = {QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER,
                                     "--vocabulary", GLOBAL_VOCABULARY, "--creator", CREATOR_PATH};
    if (with_host) args.insert(args.end(), {"--engine-host", TORVANED_PATH});
    return RunProgram(args, root_);
  }

  static Outcome Create(const std::string& name, const fs::path& sources,
                        const std::string& extensions = "txt", rlim_t file_limit = 0) {
    return RunProgram({CREATOR_PATH, "create", "--name", name, "--sources", sources.string(),
                       "--extensions", extensions},
                      root_, 600, file_limit);
  }

  static Outcome Find(std::vector<std::string> args) {
    args.insert(args.begin(), QELIX_FIND_PATH);
    return RunProgram(args, root_);
  }

  // Runs qelix-find --json and checks the object with Python's JSON reader:
  // the contract's keys and types, and every mark standing on one of
  // `marked` (lower case). Answers "file:page,page;..." per document, file
  // names without their folder.
  static std::string FindJson(std::vector<std::string> args, const std::set<std::string>& marked) {
    args.insert(args.begin(), "--json");
    const Outcome run = Find(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path json = root_ / "result.json";
    WriteFile(json, run.out);
    std::string words;
    for (const std::string& w : marked) words += (words.empty() ? "" : ",") + w;
    const char* script = R"(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
words = set(filter(None, sys.argv[2].split(',')))
assert set(r) == {'query', 'databases', 'found_pages', 'found_documents', 'msec', 'documents'}, r.keys()
assert all(isinstance(r[k], int) for k in ('found_pages', 'found_documents', 'msec'))
assert isinstance(r['query'], str) and all(isinstance(d, str) for d in r['databases'])
out = []
for d in r['documents']:
    assert set(d) == {'record', 'database', 'file', 'name', 'type', 'weight', 'pages'}, d.keys()
    assert d['database'] in r['databases'] and d['file'].startswith('/')
    assert all(isinstance(d[k], int) for k in ('record', 'type', 'weight'))
    for p in d['pages']:
        assert set(p) == {'page', 'snippet', 'marks'}, p.keys()
        for o, n in p['marks']:
            w = p['snippet'][o:o + n].lower().replace('ё', 'е')
            assert w in words, (w, p['snippet'])
    name = d['file'].rsplit('/', 1)[1]
    out.append(name + ':' + ','.join(str(p['page']) for p in d['pages']))
print(';'.join(out), end='')
)";
    const Outcome check = RunProgram({"/usr/bin/python3", "-c", script, json.string(), words}, root_);
    EXPECT_EQ(check.status, 0) << check.err << "\n" << run.out;
    return check.out;
  }

  static bool WaitForHostExit() { return com::testing::WaitForServerExit(CLSID_KVRFlat, 15); }

  static inline fs::path root_;
  static inline std::string skip_, setup_error_;
};

// Documents of a result, in its order, as "file:pages".
std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> items;
  std::stringstream s(joined);
  for (std::string item; std::getline(s, item, ';');) items.push_back(item);
  return items;
}

std::set<std::string> Files(const std::string& joined) {
  std::set<std::string> files;
  for (const std::string& item : Split(joined)) files.insert(item.substr(0, item.find(':')));
  return files;
}

TEST_F(FindEndToEndTest, OtherFormsOfRussianAndEnglishWordsFindTheirPages) {
  // Russian: the nominative finds the locative "реке" (and the genitive
  // "реки"); the title sits on the member page 0, the text on page 1.
  EXPECT_EQ(Files(FindJson({"--db", "Docs", "река"}, {"река", "реке", "реки", "рекой", "рекою", "реку", "рек", "реках", "рекам", "реками"})),
            (std::set<std::string>{"reka.txt", "sad.txt"}));
  EXPECT_EQ(FindJson({"--db", "Docs", "--sort", "number", "садовники"},
                     {"садовник", "садовника", "садовнику", "садовником", "садовнике",
                      "садовники", "садовников", "садовникам", "садовниками", "садовниках"}),
            "sad.txt:1");
  // English irregular forms: "going" finds "went", "child" finds "children".
  EXPECT_EQ(FindJson({"--db", "Docs", "going"}, {"go", "goes", "going", "gone", "went"}),
            "boats.txt:1");
  EXPECT_EQ(FindJson({"--db", "Docs", "child"}, {"child", "children"}), "boats.txt:1");
  // The word on a later page of a long document is found on that page only.
  const std::vector<std::string> bridge = Split(FindJson({"--db", "Docs", "bridges"}, {"bridge", "bridges"}));
  ASSERT_EQ(bridge.size(), 1u);
  EXPECT_TRUE(bridge[0].starts_with("chronicle.txt:"));
  EXPECT_GE(std::stoi(bridge[0].substr(14)), 2);
  EXPECT_EQ(FindJson({"--db", "Docs", "ferry"}, {"ferry", "ferries"}), "chronicle.txt:1");
  // The Word temporary file was not indexed; a word nowhere is no error.
  EXPECT_EQ(FindJson({"--db", "Docs", "temporary"}, {}), "");
}

TEST_F(FindEndToEndTest, ProximityAndOrder) {
  // "boatmen ... river": four words apart.
  const struct {
    std::vector<std::string> args;
    const char* found;
  } cases[] = {
      {{"boatmen river"}, "boats.txt:1"},
      {{"--distance", "4", "boatmen river"}, "boats.txt:1"},
      {{"--distance", "3", "boatmen river"}, ""},
      {{"--ordered", "river boatmen"}, ""},
      {{"river boatmen"}, "boats.txt:1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--db", "Docs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(FindJson(args, {"boatmen", "river", "rivers"}), c.found) << c.args.back();
  }
}

TEST_F(FindEndToEndTest, FieldFilterRestrictsTheDocuments) {
  const std::set<std::string> river = {"river", "rivers"};
  EXPECT_EQ(Files(FindJson({"--db", "Docs", "river"}, river)),
            (std::set<std::string>{"boats.txt", "garden.txt"}));
  EXPECT_EQ(FindJson({"--db", "Docs", "--filter", "Name=garden", "river"}, river), "garden.txt:1");
  // The title is on the member page, which text-only searches leave out.
  EXPECT_EQ(FindJson({"--db", "Other", "river"}, river), "note.txt:0,1");
  EXPECT_EQ(FindJson({"--db", "Other", "--text-only", "river"}, river), "note.txt:1");
  // A filter alone: every document of the russian folder.
  EXPECT_EQ(Files(FindJson({"--db", "Docs", "--filter", "DocClass=russian", ""}, {})),
            (std::set<std::string>{"reka.txt", "sad.txt"}));
}

TEST_F(FindEndToEndTest, SeveralDatabasesTextOutputAndExitStatus) {
  // Every database when none is named; records are numbered within their own.
  EXPECT_EQ(Files(FindJson({"river"}, {"river", "rivers"})),
            (std::set<std::string>{"boats.txt", "garden.txt", "note.txt"}));
  Outcome text = Find({"--db", "Docs;Other", "--sort", "number", "--limit", "5", "river"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("Found ")) << text.out;
  EXPECT_NE(text.out.find(" in 3 documents (by "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("[Other #0, weight "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("[river]"), std::string::npos) << text.out;

  const Outcome usage = Find({"--distance", "0", "river"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: qelix-find"), std::string::npos);
  EXPECT_EQ(Find({}).status, 2);
  const Outcome unknown = Find({"--db", "Nowhere", "river"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Unknown Database: Nowhere."), std::string::npos) << unknown.err;
  EXPECT_TRUE(unknown.out.empty());
}

TEST_F(FindEndToEndTest, LibraryOrdersAndLimitsThroughTheHost) {
  std::unique_ptr<engine::Client> client;
  const engine::Status connected = engine::Client::ConnectHost(&client);
  ASSERT_TRUE(connected.ok()) << connected.message();
  engine::Client& engine = *client;
  std::string error;

  FindOptions options;
  options.query = "RIVER";
  options.sort = SortOrder::kNumber;
  FindResult all;
  ASSERT_TRUE(RunFind(engine, options, &all, &error)) << error;
  EXPECT_EQ(all.databases, (std::vector<std::string>{"Docs", "Other"}));
  ASSERT_EQ(all.found_documents, 3u);
  ASSERT_EQ(all.documents.size(), 3u);
  EXPECT_EQ(all.documents[2].database, "Other");
  EXPECT_EQ(all.documents[2].record, 0u);
  EXPECT_EQ(all.documents[2].name, "Another Note Written on the Bank of a Wide Northern River");
  EXPECT_EQ(all.documents[2].file, (root_ / "other/note.txt").string());
  EXPECT_EQ(static_cast<uint32_t>(all.documents[2].type), draxil::kTypeText);
  EXPECT_LT(all.documents[0].record, all.documents[1].record);
  for (const FoundDocument& d : all.documents) {
    EXPECT_GT(d.weight, 0u);
    ASSERT_FALSE(d.pages.empty()) << d.file;
    EXPECT_FALSE(d.pages.back().snippet.marks.empty()) << d.file;
  }

  options.limit = 1;
  options.sort = SortOrder::kDate;
  FindResult one;
  ASSERT_TRUE(RunFind(engine, options, &one, &error)) << error;
  EXPECT_EQ(one.found_documents, 3u);
  EXPECT_EQ(one.documents.size(), 1u);

  options.databases = {"docs"};  // catalogue names compare ignoring case
  options.limit = 0;
  FindResult docs;
  ASSERT_TRUE(RunFind(engine, options, &docs, &error)) << error;
  EXPECT_EQ(docs.databases, (std::vector<std::string>{"Docs"}));
  EXPECT_EQ(docs.found_documents, 2u);
}

}  // namespace
}  // namespace qelix::find

namespace qelix::find {
namespace {

// Failures on the way from the sources to an answer reach the user: in the
// log, on the terminal and in the exit status; what was written before a
// failure stays findable. A suite of its own, so that the databases made
// here do not join the searches over every database above.
class FindFailureTest : public FindEndToEndTest {
 protected:
  // The engine's log and the creator's "log.txt", found as the programs find them.
  static std::string Logs() {
    const auto value = registry::GetValue(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName");
    const fs::path engine_log = value && !value->data.empty() ? fs::path(value->data)
                                                              : fs::path(registry::QelixHome()) / "debug.txt";
    const fs::path creator_log = value && value->data.find('/') != std::string::npos
                                     ? engine_log.parent_path() / "log.txt"
                                     : fs::path(registry::QelixHome()) / "log.txt";
    return com::testing::ReadAll(engine_log) + com::testing::ReadAll(creator_log);
  }

  static uintmax_t EngineLogSize() {
    const auto value = registry::GetValue(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName");
    std::error_code error;
    const uintmax_t size = fs::file_size(value && !value->data.empty() ? fs::path(value->data)
                                         : fs::path(registry::QelixHome()) / "debug.txt", error);
    return error ? 0 : size;
  }
};

TEST_F(FindFailureTest, UnreadableSourcesAreReported) {
  const fs::path missing = root_ / "no-such-folder";
  // A mistyped root beside a good one: said in the log, the rest is built.
  const Outcome partly = Create("Partly", (root_ / "other").string() + ";" + missing.string());
  EXPECT_EQ(partly.status, 0) << partly.err;
  EXPECT_NE(Logs().find("Can't read source " + missing.string()), std::string::npos);
  EXPECT_EQ(FindJson({"--db", "Partly", "--text-only", "wide"}, {"wide"}), "note.txt:1");
  // No root could be read: the run fails and says so.
  const Outcome none = Create("Unread", missing.string());
  EXPECT_EQ(none.status, 1);
  EXPECT_NE((none.err + Logs()).find("None of the sources could be read!"), std::string::npos) << none.err;
}

TEST_F(FindFailureTest, FullDiskFailsTheCreationAndKeepsTheRecordsWrittenBefore) {
  // The engine host the creator starts inherits the creator's file size
  // limit, so no host may be running from before.
  ASSERT_TRUE(WaitForHostExit());
  const rlim_t limit = EngineLogSize() + (512 << 10);
  const fs::path big = root_ / "big";
  for (int i = 0; i < 5; ++i) {
    std::string text = "A Long Account Number " + std::to_string(i) + " of the Quiet Days in the Valley\n\n";
    while (text.size() < limit / 3) text += "Nothing happened on this quiet day in the valley.\n";
    WriteFile(big / ("part" + std::to_string(i) + ".txt"), text);
  }
  const Outcome full = Create("Full", big, "txt", limit);
  ASSERT_TRUE(WaitForHostExit());
  EXPECT_EQ(full.status, 1) << full.err;
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Can't write " + (big / "part").string()), std::string::npos);
  EXPECT_NE(logs.find("document(s) could not be written"), std::string::npos);
  EXPECT_NE(full.err.find("document(s) could not be written"), std::string::npos) << full.err;

  // The records written before the disk filled are there after reopening;
  // the index could not be written either, and qelix-find says so.
  std::unique_ptr<engine::Client> client;
  ASSERT_TRUE(engine::Client::ConnectHost(&client).ok());
  std::unique_ptr<engine::Connection> db;
  ASSERT_TRUE(client->Open("Full", &db).ok());
  uint32_t records = 0;
  ASSERT_TRUE(db->RecordCount(&records).ok());
  EXPECT_GE(records, 1u);
  EXPECT_LT(records, 5u);
  engine::RecordMembers first;
  ASSERT_TRUE(db->ReadMembers(0, &first).ok());
  EXPECT_NE(first.file_name.find("part"), std::string::npos);
  db.reset();
  client.reset();
  const Outcome search = Find({"--db", "Full", "valley"});
  EXPECT_EQ(search.status, 1);
  EXPECT_NE(search.err.find("The index of database Full is missing or damaged"), std::string::npos) << search.err;
}

TEST_F(FindFailureTest, ShortRealPagesAreFoundAndAMissingIndexFailsTheSearch) {
  // A DjVu book of two short pages: its record holds more real pages than
  // stored pages, and it is the database's last record.
  const fs::path book = root_ / "book";
  fs::create_directories(book);
  fs::copy_file(fs::path(SAMPLES_FOLDER) / "russian/ferry-book.djvu", book / "ferry-book.djvu");
  const fs::path base = root_ / "bases/Book.kvr";
  const Outcome created = RunProgram({CREATOR_PATH, "create", "--name", "Book", "--path", base.string(),
                                      "--sources", book.string(), "--extensions", "djvu"},
                                     root_);
  ASSERT_EQ(created.status, 0) << created.err;

  std::unique_ptr<engine::Client> client;
  ASSERT_TRUE(engine::Client::ConnectHost(&client).ok());
  FindOptions options;
  options.databases = {"Book"};
  options.modes.text_only = true;
  std::string error;
  for (const auto& [query, page] : {std::pair{"ferryman", 1u}, std::pair{"паромщик", 2u}}) {
    options.query = query;
    FindResult result;
    ASSERT_TRUE(RunFind(*client, options, &result, &error)) << error;
    ASSERT_EQ(result.documents.size(), 1u) << query;
    ASSERT_EQ(result.documents[0].pages.size(), 1u) << query;
    EXPECT_EQ(result.documents[0].pages[0].page, page) << query;
  }
  client.reset();

  // Without its index the database answers nothing; that is an error, not "Found 0".
  ASSERT_TRUE(WaitForHostExit());
  ASSERT_TRUE(fs::remove(root_ / "bases/Book.ss"));
  const Outcome unindexed = Find({"--db", "Book", "ferryman"});
  EXPECT_EQ(unindexed.status, 1) << unindexed.out;
  EXPECT_NE(unindexed.err.find("The index of database Book is missing or damaged"), std::string::npos)
      << unindexed.err;
  EXPECT_EQ(unindexed.out.find("Found 0"), std::string::npos);
}

}  // namespace
}  // namespace qelix::find
