/*
 * Tests reading and writing vocabulary files: round trips in the plain .voc and front-coded .vcz
 * forms, and how a plain file's entry count is taken. It also covers front-coded decoding and the
 * damaged files that decoding rejects, the lines each path logs, and GlobalVocabulary's load, stop
 * list and unload. Each test gets its own temporary directory, removed afterwards, and Logger
 * gathers log lines into log_ for exact comparison.
 */
#include "engine/vocab/voc_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_builder.h"

namespace qelix::vocab {
namespace {

namespace fs = std::filesystem;

class VocFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep separate runs and separate tests from sharing a directory.
    dir_ = fs::temp_directory_path() / ("vocab_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  LogFn Logger() {
    return [this](const std::string& line) { log_ += line; };
  }

  fs::path dir_;
  std::string log_;
};

std::vector<uint8_t> Header(uint32_t n) {
  // Front-coded header: the entry count as four little-endian bytes.
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}
// Front-coded entry: a little-endian code, the number of leading bytes kept from the previous
// word, the length of the new tail, then the tail itself.
void AddEntry(std::vector<uint8_t>& b, int32_t code, uint8_t keep, const std::string& follow) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i)));
  b.push_back(keep);
  b.push_back(static_cast<uint8_t>(follow.size()));
  b.insert(b.end(), follow.begin(), follow.end());
}

TEST_F(VocFileTest, BothFormsRoundTrip) {
  const std::vector<VocEntry> entries = testing::Entries(testing::SampleForms());
  for (const char* name : {"words.voc", "words.vcz"}) {
    const std::string path = Path(name);
    ASSERT_TRUE(WriteVocabularyFile(path, entries));
    std::vector<VocEntry> loaded;
    ASSERT_TRUE(LoadVocabularyFile(path, loaded, Logger())) << name;
    ASSERT_EQ(loaded.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(loaded[i].code, entries[i].code);
      EXPECT_EQ(std::memcmp(loaded[i].word, entries[i].word, kWordBytes), 0);
    }
  }
  // The plain file logs before it is read; the front-coded one logs after it has loaded.
  EXPECT_EQ(log_, "Loading voc " + Path("words.voc") + "\nVocab " + Path("words.vcz") + " loaded compressed!\n");
}

TEST_F(VocFileTest, PlainCountIsSizeDivEntryBytes) {
  std::vector<uint8_t> bytes = EncodePlain(testing::Entries({{"a", 1}, {"b", 2}}));
  // 27 bytes is one byte short of an entry, which is 28 bytes (the 140-byte, five-entry page below
  // shows this). The count therefore rounds down to 2.
  bytes.resize(bytes.size() + 27, 'x');  // a partial third entry
  WriteBytes(Path("p.voc"), bytes);
  std::vector<VocEntry> loaded;
  ASSERT_TRUE(LoadPlainFile(Path("p.voc"), loaded, nullptr));
  EXPECT_EQ(loaded.size(), 2u);
}

TEST_F(VocFileTest, FrontCodedEntryTakesPrefixOfPreviousWord) {
  std::vector<uint8_t> b = Header(2);
  AddEntry(b, 0x100, 0, "house");
  AddEntry(b, 0x200, 3, "rs");
  const auto entries = DecodeFrontCoded(b);
  ASSERT_TRUE(entries);
  // Keeping 3 bytes of "house" gives "hou", and adding "rs" gives "hours".
  EXPECT_EQ((*entries)[1].form(), "hours");
  EXPECT_EQ((*entries)[1].code, 0x200);
}

TEST_F(VocFileTest, DamagedFrontCodedFilesFail) {
  std::vector<uint8_t> good = Header(2);
  AddEntry(good, 0x100, 0, "house");
  AddEntry(good, 0x200, 3, "rs");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  // good is 23 bytes (4 + 11 + 8). Dropping 7 bytes leaves 16, so the second entry ends after one
  // of its four code bytes.
  std::vector<uint8_t> short_header(good.begin(), good.end() - 7);
  std::vector<uint8_t> too_many = good;
  too_many[0] = 3;
  std::vector<uint8_t> overlong = Header(1);
  AddEntry(overlong, 0x100, 20, "abcde");  // 25 bytes
  std::vector<uint8_t> huge_count = good;
  // Setting the top count byte to 0x7F gives a count over 2^30 for a 23-byte file.
  huge_count[3] = 0x7F;
  const Case cases[] = {{"last entry cut", cut},          {"header cut", short_header},
                        {"count too large", too_many},    {"word over 24 bytes", overlong},
                        {"absurd count", huge_count},     {"no count", {1, 0}}};
  for (const Case& c : cases) {
    log_.clear();
    WriteBytes(Path("bad.vcz"), c.bytes);
    // A failed load must leave the caller's vector as it was.
    std::vector<VocEntry> loaded = testing::Entries({{"keep", 1}});
    EXPECT_FALSE(LoadFrontCodedFile(Path("bad.vcz"), loaded, Logger())) << c.what;
    EXPECT_EQ(log_, "Error decompressing " + Path("bad.vcz") + "!\n") << c.what;
    EXPECT_EQ(loaded.size(), 1u) << c.what;
  }
}

TEST_F(VocFileTest, MissingFilesLogTheirLines) {
  std::vector<VocEntry> loaded;
  EXPECT_FALSE(LoadVocabularyFile(Path("none.voc"), loaded, Logger()));
  EXPECT_FALSE(LoadVocabularyFile(Path("none.vcz"), loaded, Logger()));
  EXPECT_EQ(log_, "Loading voc " + Path("none.voc") + "\nCan't open file!\nFile " + Path("none.vcz") +
                      " is not found!\n");
}

TEST_F(VocFileTest, PathChoosesTheForm) {
  EXPECT_TRUE(IsFrontCodedPath("/x/global.vcz"));
  EXPECT_FALSE(IsFrontCodedPath("/x/global.voc"));
  EXPECT_FALSE(IsFrontCodedPath("c"));
}

TEST_F(VocFileTest, GlobalVocabularyLoadsBuildsStopListAndUnloads) {
  ASSERT_TRUE(WriteVocabularyFile(Path("g.voc"), testing::Entries(testing::SampleForms())));
  GlobalVocabulary global;
  EXPECT_FALSE(global.HasWords());
  EXPECT_FALSE(global.Load("bad", Path("missing.voc"), Logger()));
  log_.clear();
  ASSERT_TRUE(global.Load("Main", Path("g.voc"), Logger()));
  EXPECT_EQ(log_, "Loading voc " + Path("g.voc") + "\nStopvoc has 2 records\nVoc 'Main' loaded and have 18 words\n");
  const auto stops = global.StopList();
  ASSERT_EQ(stops->size(), 2u);
  // Only the two entries flagged stop are in the stop list.
  EXPECT_GE(stops->Lookup("the"), 0);
  EXPECT_EQ(stops->Lookup("go"), -1);

  const auto held = global.Current();
  log_.clear();
  global.Unload(Logger());
  EXPECT_EQ(log_, "Unloading global vocs.\n");
  EXPECT_FALSE(global.HasWords());
  EXPECT_EQ(global.StopList()->size(), 2u);  // the stop list outlives an unload
  EXPECT_GE(held->Lookup("went"), 0);        // a holder keeps its copy valid
}

TEST_F(VocFileTest, EntryBytesPadsWithZeros) {
  VocTable t = testing::Table(testing::SampleForms());
  const std::vector<uint8_t> bytes = EntryBytes(t, t.size() - 2, 5);
  // Five entries of 28 bytes are asked for. Starting two before the end, two entries are copied
  // and the remaining three are zeros.
  ASSERT_EQ(bytes.size(), 140u);
  EXPECT_EQ(std::memcmp(bytes.data(), &t[t.size() - 2], 56), 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + 56, bytes.end(), [](uint8_t b) { return b == 0; }));
  // A start at the end gives an empty result, not a zero page.
  EXPECT_TRUE(EntryBytes(t, t.size(), 1).empty());
}

}  // namespace
}  // namespace qelix::vocab
