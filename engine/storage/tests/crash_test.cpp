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

#include "engine/storage/database_files.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

// Record `seq`: a header page with its number, then 1 to 6 contents pages
// whose bytes are derived from the number.
std::string MakeRecord(uint32_t seq) {
  RecordObject header;
  header.set_name("Document");
  header.SetMember(RecordMember::Integer("Seq", static_cast<int32_t>(seq)));
  std::string bytes = header.ToText();
  bytes.push_back('\0');
  const size_t contents = 100 + (seq * 2654435761u) % (6 * kPageSize);
  for (size_t i = 0; i < contents; ++i) bytes.push_back(static_cast<char>('a' + (seq + i) % 26));
  return bytes;
}

// The "Seq" member of a stored record, or -1.
int64_t SeqOf(const std::optional<std::string>& bytes) {
  if (!bytes) return -1;
  RecordObject header;
  header.Parse(*bytes);
  const RecordMember* m = header.FindMember("Seq");
  return m && m->type == MemberType::kInteger ? m->integer : -1;
}

// The writer: appends, and now and then saves, replaces, deletes the
// first record or optimizes. After each save it reports the last record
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
    if (seq % 5 == 0 && db.record_count() > 1) {
      // Same record again, so its readers cannot tell: in place or moved.
      db.ReplaceRecord(db.record_count() - 1, MakeRecord(seq));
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
      RecordObject header;
      header.Parse(*bytes);
      const RecordMember* m = header.FindMember("Seq");
      ASSERT_NE(m, nullptr) << "record " << n;
      std::string expected = MakeRecord(static_cast<uint32_t>(m->integer));
      expected.resize(RoundUpToPage(expected.size()), '\0');
      ASSERT_EQ(*bytes, expected) << "record " << n;
      ASSERT_GT(m->integer, previous) << "record " << n;
      previous = m->integer;
    }
    if (any_saved) {
      EXPECT_GE(previous, static_cast<int64_t>(last_saved));
    }
    db.Close();
  }
  EXPECT_TRUE(any_saved);
}

}  // namespace
}  // namespace qelix::storage
