// The typed client against the real engine host: a database made and
// filled through it, indexed, searched, its members, pages and stored files
// read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/com/activation.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"
#include "qelix/engine/client.h"

namespace qelix::engine {
namespace {

namespace fs = std::filesystem;

class ClientHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder named by process id keeps concurrent runs of this test apart.
    root_ = fs::path("/tmp") / ("qxclient." + std::to_string(getpid()));
    com::testing::UsePrivateRuntime(root_);
    // Makes the host program the local server of KVRFlat, so ConnectHost can start it.
    ASSERT_EQ(com::RegisterLocalServer(CLSID_KVRFlat, TORVANED_PATH), 0);
    // A one-second idle time lets the host exit soon after the last client goes, which TearDown
    // waits for.
    ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                                 registry::Value::Dword(1)),
              0);
    const std::string voc = (root_ / "home" / "sample.vcz").string();
    // A vocabulary built from the sample forms is written and registered under the name "sample"
    // for the engine to use.
    ASSERT_TRUE(vocab::WriteVocabularyFile(voc, vocab::testing::Entries(vocab::testing::SampleForms())));
    ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "sample",
                                 registry::Value::String(voc)),
              0);
  }

  void TearDown() override {
    // The client goes first, because a client still attached would keep the host from exiting.
    client_.reset();
    // Gives the host 10 seconds to exit, which also shows that no client end stayed open.
    EXPECT_TRUE(com::testing::WaitForServerExit(CLSID_KVRFlat, 10));
    fs::remove_all(root_);
  }

  // Runs a background build and waits until the database is no longer busy.
  static void WaitWhileBusy(const Connection& connection) {
    // Polls every 50 ms, at most 600 times (30 seconds in all), while the status carries
    // KVR_FLAG_BUSY.
    for (int i = 0; i < 600 && (connection.DWValue(value::kStatus) & KVR_FLAG_BUSY); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(connection.DWValue(value::kStatus) & KVR_FLAG_BUSY, 0u);
  }

  // A one-page document as the readers write it: the page mark puts the
  // text on real page 1, after the member page.
  static Document Letter(const std::string& file, const std::string& text) {
    Document doc;
    // Page 0 of each record holds its members, so with the mark each letter spans two pages.
    doc.contents = "PG'R0001 " + text;
    doc.members = {{member::kType, com::Variant::I4(1)},
                   {member::kSize, com::Variant::I4(static_cast<int32_t>(text.size()))},
                   {member::kFileName, com::Variant::String(file)},
                   {member::kName, com::Variant::String("Title of " + file)},
                   {std::string(member::kUserParamPrefix) + "1", com::Variant::String("Author=Ivanov")}};
    return doc;
  }

  fs::path root_;
  std::unique_ptr<Client> client_;
};

TEST_F(ClientHostTest, WritesIndexesSearchesAndReadsBack) {
  ASSERT_TRUE(Client::ConnectHost(&client_).ok());
  std::unique_ptr<Connection> db;
  const std::string path = (root_ / "home" / "dbs" / "Letters" / "Letters.kvr").string();
  Status created = client_->Create(path, "Letters", &db);
  ASSERT_TRUE(created.ok()) << created.message();

  ASSERT_TRUE(db->WriteDocument(Letter("/docs/a.txt", "He goes home to his house.")).ok());
  ASSERT_TRUE(db->WriteDocument(Letter("/docs/b.txt", "Nothing here.")).ok());
  ASSERT_TRUE(db->WriteDocument(Letter("/docs/c.txt", "They went away.")).ok());
  uint32_t records = 0;
  ASSERT_TRUE(db->RecordCount(&records).ok());
  EXPECT_EQ(records, 3u);
  // Both builds run in the background. The vocabulary must be finished before the searcher is
  // built, and the searcher before the search.
  ASSERT_EQ(client_->voc().BuildVocabulary(db->id(), 0), 0);
  WaitWhileBusy(*db);
  ASSERT_EQ(client_->search().BuildSearcher(db->id(), 0), 0);
  WaitWhileBusy(*db);

  std::vector<std::string> catalogue;
  ASSERT_TRUE(client_->Catalogue(&catalogue).ok());
  EXPECT_EQ(catalogue, std::vector<std::string>{"Letters"});

  // "go" finds "goes" and "went": records 0 and 2, on their text pages.
  std::unique_ptr<Connection> reader;
  ASSERT_TRUE(client_->Open("Letters", &reader).ok());
  FoundSet found;
  Status searched = reader->Search("go", find::Flags(5, false, false), &found);
  ASSERT_TRUE(searched.ok()) << searched.message();
  EXPECT_EQ(found.found_records, 2u);
  // The search loaded the index, as kIndexLoaded reports.
  EXPECT_EQ(reader->DWValue(value::kIndexLoaded), 1u);
  // The records are sorted first, so the comparison does not depend on their order.
  std::vector<uint32_t> sorted = found.records;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 2}));
  // Three records of two pages each give starts 0, 2 and 4, with 6 as the page total.
  EXPECT_EQ(found.record_starts, (std::vector<uint32_t>{0, 2, 4, 6}));
  for (uint32_t record : found.records) {
    const std::vector<uint32_t> pages = found.FoundPagesOf(record);
    ASSERT_EQ(pages.size(), 1u) << record;
    // The hit is on the text page, one past the member page. For example, record 2 starts at 4, so
    // its hit is on page 5.
    EXPECT_EQ(pages[0], found.PagesOf(record).first + 1);
    std::string text;
    ASSERT_TRUE(reader->ReadPage(pages.front(), &text).ok());
    EXPECT_TRUE(text.find("goes") != std::string::npos || text.find("went") != std::string::npos) << text;
  }

  std::string forms;
  ASSERT_TRUE(reader->Paradigms("go", &forms).ok());
  EXPECT_NE(forms.find("went"), std::string::npos) << forms;

  RecordMembers members;
  ASSERT_TRUE(reader->ReadMembers(2, &members).ok());
  EXPECT_EQ(members.object_name, "Document");
  EXPECT_EQ(members.file_name, "/docs/c.txt");
  EXPECT_EQ(members.name, "Title of /docs/c.txt");
  EXPECT_EQ(members.type, 1);
  EXPECT_EQ(members.size, 15);  // as written: the text without its page mark
  ASSERT_EQ(members.user_params.size(), 1u);
  EXPECT_EQ(members.user_params[0], (std::pair<std::string, std::string>{"Author", "Ivanov"}));
  // Only records 0 to 2 exist, so record 99 is refused.
  EXPECT_FALSE(reader->ReadMembers(99, &members).ok());

  // Stored files: a file in a folder, listed, fetched and deleted.
  const std::string bytes = "stored bytes";
  ASSERT_TRUE(db->StoreFile("notes/one.txt", stored::kBlockSource,
                            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                  .ok());
  std::vector<StoredEntry> entries;
  ASSERT_TRUE(db->ListFolder("notes", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "one.txt");
  // The listed size counts the block header as well as the 12 content bytes.
  EXPECT_EQ(entries[0].size, bytes.size() + stored::kBlockHeaderSize);
  // The top lists the folder as a folder; the storage's own elements never show.
  ASSERT_TRUE(db->ListFolder("", &entries).ok());
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const StoredEntry& e) { return e.name == "notes" && e.folder; }));
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                          [](const StoredEntry& e) { return IsStorageElement(e.name); }));
  std::vector<uint8_t> back;
  // FetchFileBytes returns the content without the block header. After the delete, even the whole
  // block cannot be fetched.
  ASSERT_TRUE(db->FetchFileBytes("notes/one.txt", &back).ok());
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  ASSERT_TRUE(db->DeleteFile("notes/one.txt").ok());
  EXPECT_FALSE(db->FetchFile("notes/one.txt", &back).ok());
}

TEST_F(ClientHostTest, RefusalsCarryTheEngineCodeAndAMessage) {
  ASSERT_TRUE(Client::ConnectHost(&client_).ok());
  std::unique_ptr<Connection> none;
  const Status unknown = client_->Open("NoSuchBase", &none);
  EXPECT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.code(), kFailed);
  EXPECT_NE(unknown.message().find("NoSuchBase"), std::string::npos);
  EXPECT_EQ(none, nullptr);
  // A connection number the engine never issued.
  Connection stale(*client_, 0x7777);
  FoundSet found;
  // Search comes back with E_ACCESSDENIED while the write comes back with kFailed, so each status
  // carries the code its own call path produced.
  EXPECT_EQ(stale.Search("go", find::Flags(5, false, false), &found).code(), com::E_ACCESSDENIED);
  EXPECT_EQ(stale.WriteDocument(Letter("/x.txt", "x")).code(), kFailed);
}

TEST(ClientTest, NoRegisteredHostIsReported) {
  // This fresh runtime has no server registered, so activation reports REGDB_E_CLASSNOTREG and
  // leaves the client null.
  const fs::path root = fs::path("/tmp") / ("qxclient.none." + std::to_string(getpid()));
  com::testing::UsePrivateRuntime(root);
  std::unique_ptr<Client> client;
  const Status s = Client::ConnectHost(&client);
  EXPECT_EQ(s.code(), com::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(client, nullptr);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qelix::engine
