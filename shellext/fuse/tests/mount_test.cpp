// The virtual folder mounted for real (`fendrel mount`, a FUSE mount) over
// databases of the real engine host: the top lists the catalogue, the
// stored tree reads, copies out and changes through ordinary programs
// (ls, cat, cp, rm, mkdir) and the engine sees every change; refusals are
// errnos; unmounting with a file open does not hang. Without /dev/fuse
// the tests are skipped with the reason.
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "shellext/fuse/mount.h"
#include "shellext/stored/tests/engine_fixture.h"

namespace qelix::fendrel {
namespace {

using testing::Bytes;
using testing::Outcome;
using testing::ReadAll;
using testing::RunProgram;
using testing::WriteFile;
namespace fs = std::filesystem;

// Why mounting cannot be tried here, or "".
std::string NoFuse() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "SKIPPED: /dev/fuse is missing or not usable here";
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((std::string(dir) + "fusermount3").c_str(), X_OK) == 0) return "";
  }
  return "SKIPPED: fusermount3 (package fuse3) is not installed";
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::string RandomBytes(size_t n) {
  std::mt19937_64 random(22);
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return bytes;
}

class MountTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_ = NoFuse();
    if (!skip_.empty()) return;
    host_ = new testing::EngineHost("qxfendrel");
    if (!host_->registered()) {
      error_ = "cannot register the engine host";
      return;
    }
    engine::Connection& docs = host_->Create("Docs");
    docs.StoreFile("/home/anna/report.txt", engine::stored::kBlockSource, Bytes(kReport));
    docs.StoreFile("/home/anna/notes/plan.txt", engine::stored::kBlockSource, Bytes("plan"));
    docs.StoreFile("C:\\Reports\\a.doc", engine::stored::kBlockSource, Bytes("drive"));
    docs.StoreFile("data.bin", 0, Bytes(RandomBytes(5000)));
    host_->Create("Empty");
    mount_ = host_->root() / "mnt";
    fs::create_directories(mount_);
    const Outcome mounted = RunProgram({FENDREL_PATH, "mount", mount_.string()}, host_->scratch(), 60);
    if (mounted.status != 0 || !IsMounted(mount_))
      error_ = "fendrel mount failed (" + std::to_string(mounted.status) + "): " + mounted.err;
  }

  static void TearDownTestSuite() {
    if (!host_) return;
    if (IsMounted(mount_)) {
      const Outcome unmounted = RunProgram({FENDREL_PATH, "unmount", mount_.string()}, host_->scratch(), 30);
      EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    }
    std::string why;
    EXPECT_TRUE(host_->Finish(&why)) << why;
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(error_.empty()) << error_;
  }

  static engine::Connection& Engine(const std::string& name) { return host_->Open(name); }

  static constexpr const char* kReport = "The annual report.\n";
  static inline std::string skip_, error_;
  static inline testing::EngineHost* host_ = nullptr;
  static inline fs::path mount_;
};

TEST_F(MountTest, TopListsExactlyTheCatalogueAndReadsItAgain) {
  EXPECT_EQ(Names(mount_), (std::set<std::string>{"Docs", "Empty"}));
  host_->Create("Later");
  EXPECT_EQ(Names(mount_), (std::set<std::string>{"Docs", "Empty", "Later"}));
  EXPECT_FALSE(fs::exists(mount_ / "Nothing"));
}

TEST_F(MountTest, StoredTreeShowsFoldersSizesAndNoStorageElements) {
  // A stored absolute path shows as its folders; a drive shows with its colon.
  EXPECT_EQ(Names(mount_ / "Docs"), (std::set<std::string>{"home", "C:", "data.bin"}));
  EXPECT_EQ(Names(mount_ / "Docs" / "home" / "anna"), (std::set<std::string>{"report.txt", "notes"}));
  EXPECT_EQ(Names(mount_ / "Docs" / "C:" / "Reports"), (std::set<std::string>{"a.doc"}));
  EXPECT_TRUE(Names(mount_ / "Empty").empty());
  struct stat st{};
  ASSERT_EQ(stat((mount_ / "Docs/home/anna/report.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, static_cast<off_t>(std::strlen(kReport)));
  ASSERT_EQ(stat((mount_ / "Docs/home/anna/notes").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  const Outcome listed = RunProgram({"ls", "-lR", mount_.string()}, host_->scratch());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("report.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(" 5000 "), std::string::npos) << listed.out;
}

TEST_F(MountTest, ReadsAndCopiesOut) {
  const Outcome cat = RunProgram({"cat", (mount_ / "Docs/home/anna/report.txt").string()}, host_->scratch());
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, kReport);

  const fs::path out = host_->root() / "out";
  const Outcome copied = RunProgram({"cp", "-r", (mount_ / "Docs/home").string(), out.string()}, host_->scratch());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadAll(out / "anna/report.txt"), kReport);
  EXPECT_EQ(ReadAll(out / "anna/notes/plan.txt"), "plan");

  // Each open fetches the file anew; two cat in a row give the same bytes.
  const std::string bytes = RandomBytes(50 << 20);
  ASSERT_TRUE(Engine("Docs").StoreFile("big.bin", 0, Bytes(bytes)).ok());
  const std::string big = (mount_ / "Docs/big.bin").string();
  const Outcome first = RunProgram({"cat", big}, host_->scratch());
  const Outcome second = RunProgram({"cat", big}, host_->scratch());
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(first.out == bytes) << "first cat differs, " << first.out.size() << " bytes";
  EXPECT_TRUE(second.out == bytes) << "second cat differs, " << second.out.size() << " bytes";
}

TEST_F(MountTest, ChangesThroughTheMountReachTheEngine) {
  const fs::path folder = mount_ / "Docs/pasted";
  ASSERT_EQ(RunProgram({"mkdir", folder.string()}, host_->scratch()).status, 0);
  engine::Connection& engine = Engine("Docs");
  std::vector<engine::StoredEntry> top;
  ASSERT_TRUE(engine.ListFolder("", &top).ok());
  EXPECT_TRUE(std::any_of(top.begin(), top.end(),
                          [](const engine::StoredEntry& e) { return e.name == "pasted" && e.folder; }));

  // cp in: one store, with block flags 0, found by GetDataFile.
  const fs::path local = host_->root() / "local.txt";
  WriteFile(local, "copied in");
  const Outcome copied = RunProgram({"cp", local.string(), (folder / "in.txt").string()}, host_->scratch());
  ASSERT_EQ(copied.status, 0) << copied.err;
  std::vector<uint8_t> block;
  ASSERT_TRUE(engine.FetchFile("pasted/in.txt", &block).ok());
  EXPECT_EQ(block[0], 0u);  // block flags 0
  EXPECT_EQ(std::string(block.begin() + 8, block.end()), "copied in");
  EXPECT_EQ(ReadAll(folder / "in.txt"), "copied in");

  // Rewriting and cutting a stored file store it again.
  WriteFile(folder / "in.txt", "rewritten");
  EXPECT_EQ(ReadAll(folder / "in.txt"), "rewritten");
  ASSERT_EQ(truncate((folder / "in.txt").c_str(), 3), 0) << strerror(errno);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(engine.FetchFileBytes("pasted/in.txt", &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "rew");

  // A name longer than the engine keeps is found under the name it was given.
  const std::string long_name = std::string(70, 'x') + ".txt";
  WriteFile(folder / long_name, "long");
  EXPECT_EQ(ReadAll(folder / long_name), "long");
  EXPECT_TRUE(Names(folder).count(std::string(58, 'x') + ".txt"));

  ASSERT_EQ(RunProgram({"rm", (folder / "in.txt").string(), (folder / long_name).string()}, host_->scratch()).status, 0);
  EXPECT_FALSE(engine.FetchFile("pasted/in.txt", &block).ok());
  EXPECT_FALSE(fs::exists(folder / "in.txt"));
  ASSERT_EQ(RunProgram({"rmdir", folder.string()}, host_->scratch()).status, 0);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MountTest, RefusalsBecomeErrnos) {
  const fs::path docs = mount_ / "Docs";
  auto error_of = [](int result) { return result == 0 ? 0 : errno; };
  const struct {
    const char* what;
    int error;
    int expected;
  } cases[] = {
      {"rename", error_of(rename((docs / "data.bin").c_str(), (docs / "moved.bin").c_str())), ENOTSUP},
      {"chmod", error_of(chmod((docs / "data.bin").c_str(), 0600)), ENOTSUP},
      {"open a missing file", error_of(open((docs / "none.txt").c_str(), O_RDONLY) < 0 ? -1 : 0), ENOENT},
      {"mkdir over a folder", error_of(mkdir((docs / "home").c_str(), 0755)), EEXIST},
      {"rmdir of a full folder", error_of(rmdir((docs / "home").c_str())), ENOTEMPTY},
      {"rmdir of a database", error_of(rmdir((mount_ / "Empty").c_str())), EPERM},
      {"mkdir at the top", error_of(mkdir((mount_ / "NewBase").c_str(), 0755)), EPERM},
      {"a file at the top", error_of(open((mount_ / "x.txt").c_str(), O_CREAT | O_WRONLY, 0644) < 0 ? -1 : 0), EPERM},
      {"a storage element's name", error_of(mkdir((docs / "D.a.t.a.S.t.o.r.a.g.e0").c_str(), 0755)), EINVAL},
      {"a name without Windows-1251 letters",
       error_of(open((docs / "emoji\xF0\x9F\x98\x80.txt").c_str(), O_CREAT | O_WRONLY, 0644) < 0 ? -1 : 0), EILSEQ},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what << ": " << strerror(c.error);
  EXPECT_TRUE(fs::exists(docs / "data.bin"));
}

TEST_F(MountTest, UnmountWithAFileOpenDoesNotHang) {
  // A second mount, served in the foreground by a child of this test.
  const fs::path point = host_->root() / "mnt2";
  fs::create_directories(point);
  const fs::path scratch = host_->root() / "serve";
  fs::create_directories(scratch);
  const pid_t server = testing::Start({FENDREL_PATH, "mount", "-f", point.string()}, scratch);
  for (int i = 0; i < 500 && !IsMounted(point); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(IsMounted(point));

  const int fd = open((point / "Docs/home/anna/report.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  char head[4];
  ASSERT_EQ(read(fd, head, sizeof head), 4);
  const Outcome unmounted = RunProgram({FENDREL_PATH, "unmount", point.string()}, host_->scratch(), 20);
  EXPECT_FALSE(unmounted.timed_out) << "fendrel unmount hung";
  EXPECT_EQ(unmounted.status, 0) << unmounted.err;
  EXPECT_FALSE(IsMounted(point));
  // The open file still reads; closing it lets the server end.
  char rest[64] = {};
  EXPECT_EQ(read(fd, rest, sizeof rest), static_cast<ssize_t>(std::strlen(kReport) - 4));
  close(fd);
  const Outcome served = testing::Wait(server, scratch, 20);
  EXPECT_FALSE(served.timed_out) << "the server did not end after the last file closed";
  EXPECT_EQ(served.status, 0) << served.err;
}

// Last: it kills the engine host under the mount.
TEST_F(MountTest, ALostEngineHostGivesErrorsNotHangsAndIsReachedAgain) {
  ASSERT_EQ(Names(mount_ / "Docs" / "home"), (std::set<std::string>{"anna"}));
  const pid_t host = testing::EngineHost::HostPid();
  ASSERT_GT(host, 0);
  ASSERT_EQ(kill(host, SIGKILL), 0);
  host_->DropClient();
  for (int i = 0; i < 500 && kill(host, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The call that finds the host gone fails (EIO) and drops it, and the
  // kernel asks again at once, which starts a new host. A killed host keeps
  // only what reached its files, so the mount is compared with what the
  // engine holds now rather than with what was stored before.
  const auto start = std::chrono::steady_clock::now();
  struct stat st{};
  stat((mount_ / "Docs/home/anna/notes").c_str(), &st);
  EXPECT_TRUE(Names(mount_).count("Docs"));
  std::vector<engine::StoredEntry> top;
  ASSERT_TRUE(Engine("Docs").ListFolder("", &top).ok());
  std::set<std::string> held;
  for (const engine::StoredEntry& e : ShownListing(top, true).entries()) held.insert(e.name);
  EXPECT_EQ(Names(mount_ / "Docs"), held);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qelix::fendrel
