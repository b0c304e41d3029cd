/*
 * Tests the registry through its public calls, each test in its own QELIX_HOME folder under the
 * temporary directory. The tests cover round trips of string, DWORD and binary values with escaped
 * characters, lookups that ignore letter case, key enumeration and subtree deletion, and refusal
 * of damaged text and of stores that are not the user's own private files. Two tests check atomic
 * replacement: a writer killed at arbitrary moments, and a reader racing two writers, must only
 * ever see a whole catalogue.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"

namespace qelix::registry {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running in parallel apart, remove_all clears leftovers,
    // and setenv points HivePath here.
    home_ = fs::temp_directory_path() / ("qxreg." + std::to_string(getpid()));
    fs::remove_all(home_);
    setenv("QELIX_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  struct Case {
    std::string key, name;
    Value value;
  } cases[] = {
      {"Software\\KVR", "DefPath", Value::String("/tmp/q/")},
      {"Software\\KVR", "IndexLoadMode", Value::Dword(0xFFFFFFFFu)},
      {"Software\\KVR\\SNL", "name=with[odd]%chars", Value::String("line\nbreak\ttab=%41 ]")},
      {"Software\\KVR\\SNL", "\xd0\x91\xd0\xb0\xd0\xb7\xd0\xb0", Value::String("")},
      {"Software\\Bin", "blob", Value::Binary(std::string("\0\xff\n", 3))},
  };
  for (const Case& c : cases) ASSERT_EQ(SetValue(Hive::kLocalMachine, c.key, c.name, c.value), 0);
  for (const Case& c : cases) {
    auto v = GetValue(Hive::kLocalMachine, c.key, c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(*v, c.value) << c.name;
  }
  // The key and value names differ in letter case from how they were written, and still match.
  EXPECT_EQ(GetDword(Hive::kLocalMachine, "software\\kvr", "INDEXLOADMODE"), 0xFFFFFFFFu);
  // A DWORD value is not answered as a string.
  EXPECT_EQ(GetString(Hive::kLocalMachine, "Software\\KVR", "IndexLoadMode"), std::nullopt);
  // The user store is a separate file.
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, "Software\\KVR"));
  EXPECT_TRUE(fs::exists(home_ / "registry" / "machine"));
}

TEST_F(RegistryTest, KeysEnumerateAndDeleteWithSubkeys) {
  HiveData h;
  h.Set("Software\\KVR\\SNL", "b", Value::String("2"));
  h.Set("Software\\KVR\\SNL", "a", Value::String("1"));
  h.Set("Software\\KVR\\Vocabs", "x", Value::Dword(1));
  h.Set("Software\\KVRmachine", "y", Value::Dword(2));
  // Replaces "b" in place rather than adding a third value.
  h.Set("Software\\KVR\\SNL", "B", Value::String("3"));  // same value, other case
  auto values = h.Values("SOFTWARE\\kvr\\snl");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].first, "b");  // first-written order and name kept
  EXPECT_EQ(values[0].second.data, "3");
  // "KVRmachine" is not under "KVR", and SNL comes before Vocabs because it was created first.
  EXPECT_EQ(h.Subkeys("Software\\KVR"), (std::vector<std::string>{"SNL", "Vocabs"}));
  EXPECT_TRUE(h.DeleteKey("Software\\KVR"));
  EXPECT_FALSE(h.HasKey("Software\\KVR\\SNL"));
  EXPECT_TRUE(h.HasKey("Software\\KVRmachine"));  // a sibling with the same prefix stays
  EXPECT_FALSE(h.DeleteKey("Software\\KVR"));
}

TEST_F(RegistryTest, DamagedStoresAreRefused) {
  const char* bad[] = {
      "NOT-A-STORE\n",
      "QELIX-REGISTRY 1\n[K]\nsz a=b",             // cut before the newline
      "QELIX-REGISTRY 1\nsz a=b\n",                // value outside a key
      "QELIX-REGISTRY 1\n[K]\nsz a=%4\n",          // cut escape
      "QELIX-REGISTRY 1\n[K]\ndword a=4294967296\n",
      "QELIX-REGISTRY 1\n[K]\nbinary a=abc\n",
      "QELIX-REGISTRY 1\n[K]\nfloat a=1\n",
  };
  for (const char* text : bad) EXPECT_FALSE(HiveData::Parse(text)) << text;
  fs::create_directories(home_ / "registry");
  // The file has no final newline, so the whole store is refused.
  std::ofstream(home_ / "registry" / "machine") << bad[1];
  HiveData h;
  EXPECT_EQ(Read(Hive::kLocalMachine, &h), EINVAL);
  // Update reads the store before applying the change, so it returns EINVAL and leaves the file
  // alone.
  EXPECT_EQ(SetValue(Hive::kLocalMachine, "K", "a", Value::Dword(1)), EINVAL)
      << "a damaged store is not silently replaced";
}

// The stores name programs to start: only the user's own, private files
// count, and nothing already lying in the folder is written through.
TEST_F(RegistryTest, StoresAreCreatedPrivateAndForeignOnesRefused) {
  // The first write creates the home folder, its registry folder and the store.
  ASSERT_EQ(SetValue(Hive::kCurrentUser, "Software\\KVR", "a", Value::Dword(1)), 0);
  const fs::path store = home_ / "registry" / "user";
  struct stat st {};
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_ / "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(home_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Writable by others: refused for reading and writing.
  fs::permissions(store, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(GetDword(Hive::kCurrentUser, "Software\\KVR", "a"), std::nullopt);
  HiveData h;
  EXPECT_EQ(Read(Hive::kCurrentUser, &h), EACCES);
  EXPECT_EQ(SetValue(Hive::kCurrentUser, "Software\\KVR", "a", Value::Dword(2)), EACCES);
  fs::permissions(store, fs::perms::others_write, fs::perm_options::remove);
  EXPECT_EQ(GetDword(Hive::kCurrentUser, "Software\\KVR", "a"), 1u);

  // A link in the store's place is not followed, nor one in the lock's.
  const fs::path elsewhere = home_ / "elsewhere";
  fs::rename(store, elsewhere);
  fs::create_symlink(elsewhere, store);
  // O_NOFOLLOW refuses the link instead of reading the real file behind it.
  EXPECT_EQ(Read(Hive::kCurrentUser, &h), ELOOP);
  fs::remove(store);
  fs::rename(elsewhere, store);
  const fs::path lock = home_ / "registry" / "user.lock";
  fs::remove(lock);
  // WriterLock's O_NOFOLLOW open fails on the link, so the victim file is never created.
  fs::create_symlink(home_ / "victim", lock);
  EXPECT_NE(SetValue(Hive::kCurrentUser, "Software\\KVR", "a", Value::Dword(3)), 0);
  EXPECT_FALSE(fs::exists(home_ / "victim"));
  fs::remove(lock);

  // A file planted under the old fixed temporary name is left alone.
  fs::create_symlink(home_ / "victim", home_ / "registry" / "user.tmp");
  ASSERT_EQ(SetValue(Hive::kCurrentUser, "Software\\KVR", "a", Value::Dword(4)), 0);
  EXPECT_FALSE(fs::exists(home_ / "victim"));
  EXPECT_EQ(GetDword(Hive::kCurrentUser, "Software\\KVR", "a"), 4u);
}

// Writes catalogue version `n`: key SNL holds 400 values all tagged with n.
void WriteVersion(int n) {
  // Each value is about 220 bytes, so 400 of them make a store of roughly 90 KB, larger than one
  // 64 KiB read. Update's result is ignored.
  Update(Hive::kLocalMachine, [n](HiveData& h) {
    h.DeleteKey("Software\\KVR\\SNL");
    h.CreateKey("Software\\KVR\\SNL");
    for (int i = 0; i < 400; ++i)
      h.Set("Software\\KVR\\SNL", "db" + std::to_string(i),
            Value::String("/data/v" + std::to_string(n) + "/db" + std::to_string(i) + ".kvr" +
                          std::string(200, 'p')));
    return true;
  });
}

// The version a complete catalogue holds, or -1 for a torn one.
int VersionOf(const HiveData& h) {
  auto values = h.Values("Software\\KVR\\SNL");
  if (values.size() != 400) return -1;
  // Skips the seven bytes of "/data/v", so atoi reads the version up to the next '/'.
  int version = std::atoi(values[0].second.data.c_str() + 7);
  for (int i = 0; i < 400; ++i) {
    std::string want = "/data/v" + std::to_string(version) + "/db" + std::to_string(i) + ".kvr" +
                       std::string(200, 'p');
    // Every value must carry the same version and its own index; any mismatch means a torn
    // catalogue.
    if (values[i].second.data != want) return -1;
  }
  return version;
}

TEST_F(RegistryTest, KilledWriterLeavesTheOldCatalogue) {
  WriteVersion(0);
  // Each round waits a little longer before killing the child, so the kill lands at different
  // points of a write.
  for (int round = 1; round <= 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes versions round*1000 and up until it is killed, and never leaves the loop.
      for (int n = round * 1000;; ++n) WriteVersion(n);
    }
    usleep(2000 + round * 1500);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    HiveData h;
    ASSERT_EQ(Read(Hive::kLocalMachine, &h), 0) << "round " << round;
    int v = VersionOf(h);
    // Only the first catalogue or a complete one from some child is acceptable.
    EXPECT_TRUE(v == 0 || v >= 1000) << "round " << round << " version " << v;
  }
  // A writer after the crashes still succeeds (the stale temporary file and
  // the lock of the dead writer are not in its way).
  WriteVersion(7);
  HiveData h;
  ASSERT_EQ(Read(Hive::kLocalMachine, &h), 0);
  EXPECT_EQ(VersionOf(h), 7);
}

TEST_F(RegistryTest, ReadersNeverSeeAHalfWrittenStore) {
  WriteVersion(0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      HiveData h;
      // A read error counts as torn as well.
      if (Read(Hive::kLocalMachine, &h) != 0 || VersionOf(h) < 0) ++torn;
      ++reads;
    }
  });
  std::thread writer2([&] {
    for (int n = 100; n < 130; ++n) WriteVersion(n);
  });
  // This thread and writer2 write at the same time, and the writer lock serialises them.
  for (int n = 1; n < 30; ++n) WriteVersion(n);
  writer2.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Makes sure the reader actually ran during the writes.
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace qelix::registry
