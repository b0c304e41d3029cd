// Kills a writer process at random moments and checks that the database
// still opens and that every record it lists reads back intact.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/database_files.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

// Version `version` of record `seq`: a header page with both numbers, then
// 1 to 24 contents pages whose bytes are derived from them. The size
// depends on `seq` only, so a new version is written over the old one.
std::string MakeRecord(uint32_t seq, int32_t version = 0) {
  RecordObject header;
  header.set_name("Document");
  header.SetMember(RecordMember::Integer("Seq", static_cast<int32_t>(seq)));
  header.SetMember(RecordMember::Integer("Version", version));
  std::string bytes = header.ToText();
  bytes.push_back('\0');
  const size_t contents = 100 + (seq * 2654435761u) % (24 * kPageSize);
  for (size_t i = 0; i < contents; ++i) bytes.push_back(static_cast<char>('a' + (seq + 7 * version + i) % 26));
  return bytes;
}

int32_t MemberOf(const std::string& bytes, const char* name) {
  RecordObject header;
  header.Parse(bytes);
  const RecordMember* m = header.FindMember(name);
  return m && m->type == MemberType::kInteger ? m->integer : -1;
}

// The "Seq" member of a stored record, or -1.
int64_t SeqOf(const std::optional<std::string>& bytes) {
  if (!bytes) return -1;
  RecordObject header;
  header.Parse(*bytes);
  const RecordMember* m = header.FindMember("Seq");
  return m && m->type == MemberType::kInteger ? m->integer : -1;
}

// The writer: appends, writes a new version of an earlier record each
// time, and now and then saves, deletes the first record or optimizes. After each save it reports the last record
// number saved through the pipe.
[[noreturn]] void RunWriter(const std::string& path, int report_fd) {
  DatabaseFiles db(path, "crash");
  if (!db.Open()) _exit(2);
  uint32_t seq = 0;
  if (db.record_count() > 0) {
    seq = static_cast<uint32_t>(SeqOf(db.ReadRecordBytes(db.record_count() - 1, 0, kPageSize)) + 1);
  }
  for (;; ++seq) {
    if (!db.AppendRecord(MakeRecord(seq))) _exit(3);
    if (db.record_count() > 1) {
      // A new version of an earlier record, written over the old one.
      const uint32_t n = static_cast<uint32_t>((seq * 40503u) % db.record_count());
      const std::optional<std::string> old = db.ReadRecordBytes(n, 0, kPageSize);
      if (!old) _exit(6);
      const int32_t version = MemberOf(*old, "Version");
      db.ReplaceRecord(n, MakeRecord(static_cast<uint32_t>(MemberOf(*old, "Seq")), version + 1));
    }
    if (seq % 7 == 0) {
      if (!db.Save()) _exit(4);
      if (write(report_fd, &seq, sizeof seq) != sizeof seq) _exit(5);
    }
    if (seq % 31 == 0) db.DeleteRecords(0, 1);
    if (seq % 53 == 0) db.Optimize();
  }
}

class CrashTest : public testing::TestFolder {};

TEST_F(CrashTest, KilledWriterNeverLeavesAnUnreadableDatabase) {
  const std::string path = PathOf("crash/crash.kvr");
  std::mt19937 rng(7);
  uint32_t last_saved = 0;
  bool any_saved = false;
  for (int round = 0; round < 25; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunWriter(path, fds[1]);
    }
    close(fds[1]);
    // Until a save has been seen, give the writer time to reach one even
    // on a loaded machine.
    const uint32_t micros = any_saved ? 2000 + rng() % 40000 : 300000;
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;
    uint32_t seq;
    while (read(fds[0], &seq, sizeof seq) == sizeof seq) {
      last_saved = seq;
      any_saved = true;
    }
    close(fds[0]);

    SCOPED_TRACE("round " + std::to_string(round));
    DatabaseFiles db(path, "crash");
    ASSERT_TRUE(db.Open());
    int64_t previous = -1;
    for (uint32_t n = 0; n < db.record_count(); ++n) {
      auto bytes = db.ReadRecordBytes(n, 0, UINT32_MAX);
      ASSERT_TRUE(bytes.has_value()) << "record " << n;
      // Whole, in one of its versions: never part old and part new.
      const int32_t seq = MemberOf(*bytes, "Seq");
      const int32_t version = MemberOf(*bytes, "Version");
      ASSERT_GE(seq, 0) << "record " << n;
      ASSERT_GE(version, 0) << "record " << n;
      std::string expected = MakeRecord(static_cast<uint32_t>(seq), version);
      expected.resize(RoundUpToPage(expected.size()), '\0');
      ASSERT_EQ(*bytes, expected) << "record " << n;
      ASSERT_GT(seq, previous) << "record " << n;
      previous = seq;
    }
    if (any_saved) {
      EXPECT_GE(previous, static_cast<int64_t>(last_saved));
    }
    db.Close();
  }
  EXPECT_TRUE(any_saved);
}

// The rewriter: the next two versions of each large record, made up
// front, written over the old ones in turn as fast as it can and never
// saved (the records keep their places), so that it spends its time
// rewriting.
[[noreturn]] void RunRewriter(const std::string& path) {
  DatabaseFiles db(path, "rewrite");
  if (!db.Open()) _exit(2);
  std::vector<std::string> versions[2];
  for (uint32_t n = 0; n < db.record_count(); ++n) {
    const std::optional<std::string> old = db.ReadRecordBytes(n, 0, kPageSize);
    if (!old) _exit(6);
    const auto seq = static_cast<uint32_t>(MemberOf(*old, "Seq"));
    versions[0].push_back(MakeRecord(seq, MemberOf(*old, "Version") + 1));
    versions[1].push_back(MakeRecord(seq, MemberOf(*old, "Version") + 2));
  }
  for (uint32_t turn = 0;; ++turn) {
    const uint32_t n = turn % db.record_count();
    if (!db.ReplaceRecord(n, versions[(turn / db.record_count()) % 2][n])) _exit(3);
  }
}

TEST_F(CrashTest, KilledRewriterLeavesEveryRecordOldOrNewWhole) {
  const std::string path = PathOf("rewrite/rewrite.kvr");
  {
    DatabaseFiles db(path, "rewrite");
    ASSERT_TRUE(db.Open());
    // Records of 20 to 24 pages: a rewrite takes long enough to be cut.
    for (uint32_t seq = 0, made = 0; made < 4; ++seq) {
      if ((100 + (seq * 2654435761u) % (24 * kPageSize)) < 20 * kPageSize) continue;
      ASSERT_TRUE(db.AppendRecord(MakeRecord(seq)));
      ++made;
    }
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunRewriter(path);
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "rewriter stopped by itself, status " << status;

    SCOPED_TRACE("round " + std::to_string(round));
    DatabaseFiles db(path, "rewrite");
    ASSERT_TRUE(db.Open());
    ASSERT_EQ(db.record_count(), 4u);
    for (uint32_t n = 0; n < db.record_count(); ++n) {
      const std::string bytes = db.ReadRecordBytes(n, 0, UINT32_MAX).value_or("");
      const int32_t seq = MemberOf(bytes, "Seq");
      const int32_t version = MemberOf(bytes, "Version");
      ASSERT_GE(seq, 0) << "record " << n;
      std::string expected = MakeRecord(static_cast<uint32_t>(seq), version);
      expected.resize(RoundUpToPage(expected.size()), '\0');
      ASSERT_EQ(bytes, expected) << "record " << n << " version " << version;
    }
  }
}

}  // namespace
}  // namespace qelix::storage
