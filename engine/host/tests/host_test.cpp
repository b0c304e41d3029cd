// The engine through the real host process: activation, calls, events
// between clients, broken and killed clients, large files, restarts.
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "engine/host/tests/host_fixture.h"

namespace qelix::host::testing {
namespace {

// Collects every event the host delivers to this client under a mutex, and wakes waiters on each
// arrival.
class Recorder final : public IKVREvents {
 public:
  struct Event {
    uint32_t event, param, param2;
    bool operator==(const Event&) const = default;
  };
  void* QueryInterface(const com::Guid& iid) override {
    // Answers only for the events interface and IUnknown. Any other interface gives null.
    return iid == IKVREvents::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  HRESULT Notify(uint32_t event, uint32_t param, uint32_t param2) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, param, param2});
    changed_.notify_all();
    return 0;
  }
  std::vector<Event> WaitFor(size_t n) {
    std::unique_lock lock(mutex_);
    // Waits at most 5 seconds for n events and then returns whatever arrived, so a missing event
    // shows up as a short list instead of a hang.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= n; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

std::shared_ptr<Recorder> Advise(const std::shared_ptr<IKVRFlat>& flat) {
  auto recorder = std::make_shared<Recorder>();
  uint32_t cookie = 0;
  // The cookie is not kept, so the test never unsubscribes the recorder.
  EXPECT_EQ(com::QueryInterface<com::IConnectionPoint>(flat)->Advise(recorder, &cookie), 0);
  return recorder;
}

// A host_test_client process with its output readable line by line.
class ChildClient {
 public:
  explicit ChildClient(const std::vector<std::string>& args) {
    int in[2], out[2];
    // One pipe feeds the child's stdin and the other carries its stdout. O_CLOEXEC keeps the pipe
    // ends out of other programs, and dup2 onto 0 and 1 clears that flag on the child's copies.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> all = {HOST_TEST_CLIENT_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      // Reached only when exec fails. _exit skips the atexit handlers and the stdio buffers copied
      // from the parent.
      _exit(127);
    }
    // The parent closes the child's ends, so each side sees end of file once the other closes.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  ~ChildClient() {
    // SIGKILL also ends a stopped child, and waitpid then reaps it so no zombie remains.
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_) fclose(stdout_);
  }
  std::string Line() {
    char buf[256];
    // Blocks until a line arrives, and returns "" on end of file or error. A line longer than 255
    // characters comes back in pieces.
    if (!fgets(buf, sizeof buf, stdout_)) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // pid_ is cleared so the destructor does not signal a pid that may since have been reused.
    pid_ = -1;
  }
  // The child freezes with its socket still open, so events pile up unread.
  void Stop() { kill(pid_, SIGSTOP); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
};

TEST_F(HostTest, ActivationStartsTheHostAndMethodsWorkThroughIt) {
  // No socket before activation shows that no host was already running.
  ASSERT_FALSE(fs::exists(socket_));
  auto flat = NewEngine();
  ASSERT_TRUE(flat);
  EXPECT_TRUE(fs::exists(socket_));
  const uint32_t id = Create(*flat, "books");
  ASSERT_NE(id, 0u);

  // Strings, absent strings, out parameters and variants.
  std::string name = "untouched";
  EXPECT_EQ(flat->EnumDataBases(0, &name), 0);
  EXPECT_EQ(name, "books");
  Variant path;
  EXPECT_EQ(flat->GetValue(id, std::string("BasePath"), &path), 0);
  EXPECT_EQ(path.str(), DbPath("books"));
  uint32_t users = 0;
  EXPECT_EQ(flat->GetDWValueByName(std::string("books"), 5, &users), 0);
  EXPECT_EQ(users, 1u);
  // A null name travels as an absent string, and the engine answers -1.
  EXPECT_EQ(flat->GetDWValueByName(std::nullopt, 5, &users), -1);
  auto record = com::QueryInterface<IKVRRecord>(flat);
  ASSERT_TRUE(record);
  Variant cnt = Variant::I4(9);
  // Both the return code and the untouched in/out variant come back across the host.
  EXPECT_EQ(record->GetDocFileContents(id, &cnt), 50);
  EXPECT_EQ(cnt, Variant::I4(9));
  EXPECT_TRUE(com::QueryInterface<IKVRSearch>(flat));
  EXPECT_TRUE(com::QueryInterface<IKVRPage>(flat));
  EXPECT_TRUE(com::QueryInterface<IKVRVoc>(flat));

  // The caller's account comes from the socket's peer credentials.
  EXPECT_EQ(flat->Disconnect(id), 0);
  // The host's log reaches its file within moments of the entry.
  const std::string connecting = "Connecting: " + com::AccountNameOf(geteuid());
  std::string text;
  // Rereads the whole log up to 500 times, 10 ms apart, which is about 5 seconds.
  for (int tries = 0; tries < 500 && text.find(connecting) == std::string::npos; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream log(root_ / "home" / "debug.txt");
    std::stringstream read;
    read << log.rdbuf();
    text = read.str();
  }
  EXPECT_NE(text.find(connecting), std::string::npos) << text;
}

// What the engine writes for the user is the user's alone: its files 0600
// and its folders 0700, the log included, which an empty "LogFileName"
// keeps in the private folder rather than in the shared temporary one.
TEST_F(HostTest, FilesTheEngineMakesAreTheUsersAlone) {
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  // TMPDIR points into the test folder, so a log written to the temporary folder would be found
  // there.
  setenv("TMPDIR", tmp.c_str(), 1);
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName",
                               registry::Value::String("")),
            0);
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "private");
  auto record = com::QueryInterface<IKVRRecord>(flat);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->Create(id, std::string("Document"), 0), 0);
  ASSERT_EQ(record->SetContents(id, std::string("Private words"), 0), 0);
  ASSERT_EQ(flat->WriteRecord(id, 0), 0);
  // A stored block as in the large-file test: flags 2 and total size 12 as 32-bit words, then 4
  // content bytes.
  const std::vector<uint8_t> block = {2, 0, 0, 0, 12, 0, 0, 0, 'f', 'i', 'l', 'e'};
  ASSERT_EQ(flat->AddDataFile(id, std::string("stored/copy.txt"), Variant::UI1Array(block)), 0);
  ASSERT_EQ(flat->SaveDataBase(id, 0), 0);
  ASSERT_EQ(flat->Disconnect(id), 0);
  record.reset();
  flat.reset();
  // Unset again so that later tests in this process do not inherit it.
  unsetenv("TMPDIR");
  ASSERT_TRUE(WaitForHostExit());  // the log and the catalogue are written

  EXPECT_TRUE(fs::exists(root_ / "home" / "debug.txt"));
  EXPECT_FALSE(fs::exists(tmp / "debug.txt"));
  int files = 0;
  // lstat does not follow links. Only folders and regular files are checked, against 0700 and
  // 0600.
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "home")) {
    struct stat st {};
    ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 0777, 0700u) << entry.path();
    } else if (S_ISREG(st.st_mode)) {
      ++files;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
  }
  EXPECT_GE(files, 6) << "the database's files, the registry and the log";
}

TEST_F(HostTest, EventsReachTheRightClientAndDeletionReachesAll) {
  auto flat = NewEngine();
  // "shared" is created and then left, so only the child will hold it. "other" stays connected as
  // mine.
  ASSERT_EQ(flat->Disconnect(Create(*flat, "shared")), 0);
  const uint32_t mine = Create(*flat, "other");
  auto events = Advise(flat);

  ChildClient child({"listen", "shared"});
  const std::string line = child.Line();
  // The child's first line is "id " followed by its connection number.
  ASSERT_EQ(line.rfind("id ", 0), 0u) << line;
  const uint32_t childId = static_cast<uint32_t>(std::stoul(line.substr(3)));

  // Op 4 from our connection on "shared" closes the child's connection:
  // event 1 goes to the child only.
  uint32_t ours = 0;
  ASSERT_EQ(Connect(*flat, "shared", &ours), 0);
  // Op 4 ends the other connections to "shared": the child's connection goes and ours stays.
  ASSERT_EQ(flat->TerminateOperation(ours, 4, 0), 0);
  EXPECT_EQ(child.Line(), "event 1 " + std::to_string(childId) + " 0");

  // Deleting a database tells every client.
  ASSERT_EQ(flat->Disconnect(mine), 0);
  // Our own disconnect raises event 1 for this client, carrying that connection's number.
  EXPECT_EQ(events->WaitFor(1), (std::vector<Recorder::Event>{{1, mine, 0}}));
  ASSERT_EQ(flat->HardDeleteDataBase(std::nullopt, std::nullopt, std::string("other"), 0), 0);
  // The hard delete raises event 3 with zero parameters, seen by the child and by this client's
  // recorder alike.
  EXPECT_EQ(child.Line(), "event 3 0 0");
  EXPECT_EQ(events->WaitFor(2).back(), (Recorder::Event{3, 0, 0}));
}

// A client that reads nothing (stopped) while another client's call raises
// hundreds of events for it, more than its socket takes: the call still
// returns at once. When the client dies, its connections go with it.
TEST_F(HostTest, AClientThatStopsReadingDelaysNoOneAndLosesItsConnectionsWhenGone) {
  auto flat = NewEngine();
  ASSERT_EQ(flat->Disconnect(Create(*flat, "shared")), 0);
  ASSERT_EQ(flat->Disconnect(Create(*flat, "kept")), 0);
  // The child opens 600 connections to "shared" and one to "kept".
  ChildClient child({"listen", "shared", "600", "kept"});
  const std::string line = child.Line();
  ASSERT_EQ(line.rfind("id ", 0), 0u) << line;
  uint32_t users = 0;
  ASSERT_EQ(flat->GetDWValueByName(std::string("kept"), 5, &users), 0);
  ASSERT_EQ(users, 1u);
  child.Stop();

  uint32_t ours = 0;
  ASSERT_EQ(Connect(*flat, "shared", &ours), 0);
  auto result = std::make_shared<std::promise<HRESULT>>();
  std::future<HRESULT> done = result->get_future();
  // A detached thread holds its own copies of flat and the promise, so a call stuck behind the
  // stopped child cannot hold the test past the 10-second wait.
  std::thread([flat, ours, result] { result->set_value(flat->TerminateOperation(ours, 4, 0)); })
      .detach();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the call waited for the stopped client";
  EXPECT_EQ(done.get(), 0);
  EXPECT_EQ(flat->GetDWValueByName(std::string("shared"), 5, &users), 0);
  EXPECT_EQ(users, 1u) << "op 4 closed the stopped client's 600 connections";

  child.Kill();
  // After the kill, polls the user count of "kept" up to 100 times, 50 ms apart, until the host
  // has dropped the dead client's connection.
  for (int i = 0; i < 100 && users != 0; ++i) {
    usleep(50000);
    ASSERT_EQ(flat->GetDWValueByName(std::string("kept"), 5, &users), 0);
  }
  EXPECT_EQ(users, 0u) << "the dead client's connection still holds the database";
  EXPECT_EQ(flat->Disconnect(ours), 0);
}

TEST_F(HostTest, BrokenAndKilledClientsLoseOnlyTheirConnection) {
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "sturdy");

  // A frame longer than any frame may be, and a call with nothing in it.
  const std::vector<std::vector<uint8_t>> garbage = {
      {0xFF, 0xFF, 0xFF, 0xFF, 1, 0},
      {2, 0, 0, 0, 1, 1, 0},
      {1, 0, 0, 0, 7, 0},
  };
  for (const auto& bytes : garbage) {
    const int fd = com::ConnectUnixSocket(socket_);
    ASSERT_GE(fd, 0);
    // With MSG_NOSIGNAL, a host that has already closed the socket gives an error instead of
    // SIGPIPE ending the test.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    timeval wait{5, 0};
    // A 5-second receive timeout: the host must close or reset the socket instead of keeping it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char c;
    errno = 0;
    const ssize_t got = recv(fd, &c, 1, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET))
        << "the host kept a connection that sent garbage";
    close(fd);
  }

  {
    ChildClient spinner({"spin"});
    ASSERT_EQ(spinner.Line(), "ready");
    usleep(150000);  // inside a call that pauses in the host
    // A client killed mid-call must leave the engine usable for others, which the record count
    // below checks.
    spinner.Kill();
  }
  uint32_t records = 99;
  EXPECT_EQ(flat->NumberOfRecords(id, &records), 0);
  // The database made at the start still answers, with no records.
  EXPECT_EQ(records, 0u);
}

TEST_F(HostTest, LargeStoredFileStreamsThroughBothWays) {
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "large");
  // A 200 MiB body behind an 8-byte header of flags 2 and the total size, both copied in host byte
  // order.
  constexpr size_t kBody = 200u << 20;
  std::vector<uint8_t> block(8 + kBody);
  const uint32_t flags = 2, total = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &flags, 4);
  std::memcpy(block.data() + 4, &total, 4);
  // One marked byte per 4096 bytes, plus a final 0x5A, so a misplaced or cut chunk fails the
  // comparison.
  for (size_t i = 8; i < block.size(); i += 4096) block[i] = static_cast<uint8_t>(i >> 12);
  block.back() = 0x5A;
  const Variant data = Variant::UI1Array(block);
  ASSERT_EQ(flat->AddDataFile(id, std::string("big/file.pdf"), data), 0);
  Variant back;
  ASSERT_EQ(flat->GetDataFile(id, std::string("big/file.pdf"), &back), 0);
  EXPECT_TRUE(back.ui1_array() == block);
  // Passing an I4 returns the body size without the 8-byte header.
  Variant size = Variant::I4(0);
  ASSERT_EQ(flat->GetDataFile(id, std::string("big/file.pdf"), &size), 0);
  EXPECT_EQ(size, Variant::I4(static_cast<int32_t>(kBody)));
}

TEST_F(HostTest, IdleHostExitsSavingTheCatalogueAndTheNextClientRestartsIt) {
  {
    auto flat = NewEngine();
    const uint32_t id = Create(*flat, "kept");
    EXPECT_EQ(flat->Disconnect(id), 0);
  }
  // With one idle second the host exits and its socket goes. The next NewEngine must start it
  // again and find "kept" in the saved catalogue.
  ASSERT_TRUE(WaitForHostExit());
  EXPECT_FALSE(fs::exists(socket_));
  auto flat = NewEngine();
  std::string name;
  EXPECT_EQ(flat->EnumDataBases(0, &name), 0);
  EXPECT_EQ(name, "kept");
  uint32_t id = 0;
  EXPECT_EQ(Connect(*flat, "kept", &id), 0);
}

TEST_F(HostTest, ActivationWithoutARegisteredProgramFailsClearly) {
  // The registered server path names no program, so starting the host fails with
  // CO_E_SERVER_EXEC_FAILURE and an error naming that path.
  ASSERT_EQ(com::RegisterLocalServer(CLSID_KVRFlat, (root_ / "missing").string()), 0);
  std::shared_ptr<com::IUnknown> object;
  std::string error;
  EXPECT_EQ(com::CreateLocalServerObject(CLSID_KVRFlat, &object, &error),
            com::CO_E_SERVER_EXEC_FAILURE);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace qelix::host::testing
