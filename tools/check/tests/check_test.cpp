// qelix-check against a database made by the real programs: qelix-install
// writes a private QELIX_HOME, `creator create` fills a database through
// the engine host, and the check must find it clean. Then each file is
// damaged the way disks and killed programs damage files (cut short, bytes
// changed, deleted) and the program must exit 1 naming that file; bytes
// flipped at random must never crash the check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"
#include "common/com/activation.h"
#include "common/com/kvr_remote.h"
#include "qelix/engine/kvr.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "engine/index/index_format.h"
#include "engine/storage/attached_format.h"
#include "engine/storage/page_format.h"
#include "tools/check/database_check.h"

namespace qelix::check {
namespace {

namespace fs = std::filesystem;
using com::testing::Outcome;
using com::testing::RunProgram;
using com::testing::WriteFile;

// A text long enough for several real pages (the reader's page marks).
std::string LongText() {
  std::string text = "A Long Account of the River Towns and Their Ferries Through the Years\n\n";
  for (int i = 0; i < 120; ++i) text += "The ferry crossed the river every morning with grain and timber.\n";
  return text;
}

std::string ReadBytes(const fs::path& path) { return com::testing::ReadAll(path); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint64_t U64At(const std::string& bytes, uint64_t at) {
  return storage::GetU64(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

class CheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary " GLOBAL_VOCABULARY " is not built (target vocab_data)";
      return;
    }
    root_ = fs::path("/tmp") / ("qxcheck." + std::to_string(getpid()));
    com::testing::UsePrivateRuntime(root_);
    const fs::path docs = root_ / "docs";
    WriteFile(docs / "ferries.txt", LongText());
    WriteFile(docs / "garden.txt",
              "Notes on a Small Garden Behind the House at the Edge of Town\n\nThe gardener waters the beds.\n");
    WriteFile(docs / "sub/boats.txt", "River Boats and the People Who Worked on Them\n\nThe boatmen went down.\n");
    const Outcome install = RunProgram({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary",
                                        GLOBAL_VOCABULARY, "--creator", CREATOR_PATH, "--engine-host", TORVANED_PATH},
                                       root_);
    if (install.status != 0) {
      setup_error_ = "qelix-install failed: " + install.err;
      return;
    }
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                       registry::Value::Dword(1));
    // Flags 8: the source documents are stored in the attached data.
    const Outcome created = RunProgram({CREATOR_PATH, "create", "--name", "Checked", "--sources", docs.string(),
                                        "--extensions", "txt", "--flags", "8"},
                                       root_, 600);
    if (created.status != 0) {
      setup_error_ = "creator create exited " + std::to_string(created.status) + ": " + created.err;
      return;
    }
    // The host writes the last tables when it closes the database.
    if (!com::testing::WaitForServerExit(CLSID_KVRFlat, 30)) setup_error_ = "the engine host did not exit";
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "home"))
      if (entry.path().extension() == ".kvr") database_ = entry.path();
    if (database_.empty()) setup_error_ = "no .kvr file was made";
  }

  static void TearDownTestSuite() {
    if (!root_.empty()) fs::remove_all(root_);
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  // A copy of the database's files (and of the vocabulary) in a folder of
  // its own; answers the copied main data file.
  static fs::path CopyDatabase(const std::string& label) {
    const fs::path folder = root_ / "cases" / label;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(database_.parent_path()))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    fs::copy_file(GLOBAL_VOCABULARY, folder / "global.vcz");
    return folder / database_.filename();
  }

  static Outcome Check(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QELIX_CHECK_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all, root_);
  }

  static inline fs::path root_, database_;
  static inline std::string skip_, setup_error_;
};

TEST_F(CheckTest, DatabaseMadeByTheCreatorIsClean) {
  const Outcome by_path = Check({database_.string()});
  EXPECT_EQ(by_path.status, 0) << by_path.out << by_path.err;
  EXPECT_NE(by_path.out.find(": 0 problems in 0 files;"), std::string::npos) << by_path.out;
  const Outcome by_name = Check({"--name", "Checked"});
  EXPECT_EQ(by_name.status, 0) << by_name.out << by_name.err;

  // The check really walked the files: records, pages, index positions and
  // the vocabulary.
  Problems problems(nullptr);
  const CheckSummary summary = CheckDatabase({database_.string(), GLOBAL_VOCABULARY}, problems);
  EXPECT_EQ(problems.count(), 0u);
  EXPECT_EQ(summary.records, 3u);
  EXPECT_GT(summary.pages, 3u);
  EXPECT_GT(summary.index_positions, 100u);
  EXPECT_TRUE(summary.vocabulary_checked);
}

TEST_F(CheckTest, UsageAndMissingDatabasesExitTwo) {
  EXPECT_EQ(Check({}).status, 2);
  EXPECT_EQ(Check({"--frobnicate", database_.string()}).status, 2);
  EXPECT_EQ(Check({database_.string(), "--name", "Checked"}).status, 2);
  EXPECT_EQ(Check({(root_ / "nowhere.kvr").string()}).status, 2);
  const Outcome unknown = Check({"--name", "NoSuchBase"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("NoSuchBase"), std::string::npos);
}

// One damage: what is done to the copy, and which file the report must name.
struct Damage {
  std::string label;
  std::string damaged;  // extension of the damaged file; "vcz" for the vocabulary
  std::function<void(const fs::path& file)> apply;
};

void Truncate(const fs::path& file, uint64_t cut) { fs::resize_file(file, fs::file_size(file) - cut); }

// XORs `mask` into the byte at `at`.
std::function<void(const fs::path&)> Flip(std::function<uint64_t(const std::string&)> at, uint8_t mask) {
  return [at, mask](const fs::path& file) {
    std::string bytes = ReadBytes(file);
    const uint64_t offset = at(bytes);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
    WriteBytes(file, bytes);
  };
}

std::function<uint64_t(const std::string&)> Fixed(uint64_t at) {
  return [at](const std::string&) { return at; };
}

// The directory entry that ends the first group holding positions, and the
// first word of that group's list.
uint64_t FirstListEntry(const std::string& index) {
  const uint64_t groups = (U64At(index, 40) - index::kHeaderSize) / 8;
  for (uint64_t g = 0; g + 1 < groups; ++g)
    if (U64At(index, index::kHeaderSize + 8 * g) != U64At(index, index::kHeaderSize + 8 * (g + 1)))
      return index::kHeaderSize + 8 * (g + 1);
  return 0;
}

// Rewrites the item header of the first named file so that its length
// no longer matches the stream.
void WrongItemLength(const fs::path& file) {
  auto cf = cfb::CompoundFile::Open(file.string(), cfb::OpenMode::kReadWrite);
  ASSERT_TRUE(cf.ok());
  std::function<std::optional<cfb::EntryId>(cfb::EntryId)> first_file = [&](cfb::EntryId folder) -> std::optional<cfb::EntryId> {
    const auto children = (*cf)->List(folder);
    if (!children.ok()) return std::nullopt;
    for (const cfb::EntryInfo& e : *children) {
      const std::string name = storage::UnitsToBytes(e.name);
      if (name == storage::kCountersName || name == storage::kDataRecordsName) continue;
      if (e.kind == cfb::EntryKind::kStream) return e.id;
      if (auto inner = first_file(e.id)) return inner;
    }
    return std::nullopt;
  };
  const auto stream = first_file(cfb::kRootId);
  ASSERT_TRUE(stream.has_value()) << "no stored document in the attached data";
  uint8_t header[8];
  ASSERT_TRUE((*cf)->Read(*stream, 0, header).ok());
  storage::PutU32(header + 4, storage::GetU32(header + 4) + 1);
  ASSERT_EQ((*cf)->Write(*stream, 0, header), cfb::Error::kOk);
  ASSERT_EQ((*cf)->Commit(), cfb::Error::kOk);
}

TEST_F(CheckTest, EveryDamageIsReportedAgainstItsFile) {
  const std::string main = ReadBytes(database_);
  const std::string pages = ReadBytes(storage::CompanionPath(database_.string(), ".dbp"));
  const uint64_t second_record = U64At(pages, 16);
  const std::string index = ReadBytes(storage::CompanionPath(database_.string(), ".ss"));
  const uint64_t list_entry = FirstListEntry(index);
  ASSERT_NE(list_entry, 0u);
  const uint64_t first_list = U64At(index, list_entry - 8);
  auto remove = [](const fs::path& file) { fs::remove(file); };

  const std::vector<Damage> damages = {
      {"main cut mid-page", "kvr", [](const fs::path& f) { Truncate(f, 1000); }},
      {"main cut by a page", "kvr", [](const fs::path& f) { Truncate(f, storage::kPageSize); }},
      {"header page markup", "kvr", Flip(Fixed(1), 0xFF)},
      {"record header page markup", "kvr", Flip(Fixed(second_record + 1), 0xFF)},
      {"record contents value", "kvr", Flip(Fixed(second_record + storage::kPageSize + 3), 0x7F)},
      {"page pointers cut", "dbp", [](const fs::path& f) { Truncate(f, 5); }},
      {"page pointer size", "dbp", Flip(Fixed(16 + 9), 0x01)},
      {"page pointers missing", "dbp", remove},
      {"real pages magic", "rpp", Flip(Fixed(0), 0xFF)},
      {"real pages cut", "rpp", [](const fs::path& f) { Truncate(f, 4); }},
      {"real page offset", "rpp", Flip([](const std::string& b) { return b.size() - 2; }, 0x40)},
      {"real pages missing", "rpp", remove},
      {"attached data header", "mds", Flip(Fixed(0), 0xFF)},
      {"attached data cut", "mds", [](const fs::path& f) { Truncate(f, fs::file_size(f) / 2); }},
      {"attached item length", "mds", WrongItemLength},
      {"attached data missing", "mds", remove},
      {"index magic", "ss", Flip(Fixed(0), 0xFF)},
      {"index cut in the directory", "ss", [](const fs::path& f) { fs::resize_file(f, index::kHeaderSize + 1000); }},
      {"index cut in the lists", "ss", [](const fs::path& f) { Truncate(f, 6); }},
      {"index directory entry", "ss", Flip(Fixed(list_entry + 5), 0x10)},
      {"index position", "ss", Flip(Fixed(first_list + 3), 0x7F)},
      {"index missing", "ss", remove},
      {"vocabulary cut", "vcz", [](const fs::path& f) { Truncate(f, 3); }},
      {"vocabulary entry count", "vcz", Flip(Fixed(0), 0x01)},
      {"vocabulary missing", "vcz", remove},
      {"date list cut", "date", [](const fs::path& f) { Truncate(f, 2); }},
      {"date key", "date", Flip(Fixed(4), 0x55)},
      {"date list missing", "date", remove},
      {"field table cut", "ff", [](const fs::path& f) { Truncate(f, 3); }},
      {"field name", "ff", Flip(Fixed(4), 0x08)},
      {"field table missing", "ff", remove},
  };
  ASSERT_GT(main.size(), second_record + 2 * storage::kPageSize);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    const fs::path copy = CopyDatabase("damage");
    const fs::path vocabulary = copy.parent_path() / "global.vcz";
    const fs::path damaged = damage.damaged == "vcz" ? vocabulary
                             : damage.damaged == "kvr" ? copy
                                                       : fs::path(storage::CompanionPath(copy.string(), "." + damage.damaged));
    damage.apply(damaged);
    const Outcome run = Check({"--vocabulary", vocabulary.string(), copy.string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(damaged.string() + ": "), std::string::npos) << run.out;
  }
}

// Fixed seeds: each run flips one to four bytes of one file in place, checks
// the database in this process (under the sanitizers in their build) and
// puts the bytes back.
TEST_F(CheckTest, RandomlyFlippedBytesNeverCrashTheCheck) {
  const fs::path copy = CopyDatabase("random");
  const std::string vocabulary = (copy.parent_path() / "global.vcz").string();
  std::vector<fs::path> files = {copy};
  for (const char* ext : {".dbp", ".rpp", ".date", ".ff", ".ss", ".mds"})
    files.push_back(storage::CompanionPath(copy.string(), ext));
  size_t damaged_runs = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const fs::path& file = files[seed % files.size()];
    const std::string original = ReadBytes(file);
    ASSERT_FALSE(original.empty()) << file;
    std::string bytes = original;
    // Offsets cluster at the start of the file, where the headers and
    // directories are, and spread over the rest.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      const uint64_t range = random() % 2 ? std::min<uint64_t>(bytes.size(), 4096) : bytes.size();
      bytes[random() % range] ^= static_cast<char>(1 + random() % 255);
    }
    WriteBytes(file, bytes);
    Problems problems(nullptr);
    // The vocabulary takes a while to read; every tenth run uses it.
    CheckDatabase({copy.string(), seed % 10 == 0 ? vocabulary : std::string()}, problems);
    damaged_runs += problems.count() > 0;
    WriteBytes(file, original);
  }
  // Most flips land somewhere the check can see.
  EXPECT_GT(damaged_runs, 150u);
}

}  // namespace
}  // namespace qelix::check
