// The DocBaseCreator component through the real processes: a client
// creates the class through the component layer (the built `creator` and
// `torvaned` registered in a private QELIX_HOME), sets it up, asks to be
// notified, starts a creation and waits for the end message; the database
// then holds the documents and answers a search for another word form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "common/text/text.h"
#include "creator/creator_remote.h"
#include "creator/idoc_base_creator.h"
#include "qelix/engine/client.h"
#include "qelix/engine/handshake.h"
#include "engine/host/host_settings.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::creator {
namespace {

namespace fs = std::filesystem;

// The message number given to SetNotify; the end of a creation must come back as exactly
// {kEndMessage, 0, 0}.
constexpr uint32_t kEndMessage = 0x8123;

// The client's window: records the messages posted to it.
class NotifyWindow final : public ICreatorNotifyWindow {
 public:
  // Answers only for its own interface and IUnknown; every other iid gets nullptr.
  void* QueryInterface(const com::Guid& iid) override {
    return iid == ICreatorNotifyWindow::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  // Records every posted message under the mutex and wakes WaitForOne, so the waiter sees the
  // message whichever thread posts it.
  HRESULT PostMessage(uint32_t message, uint32_t wParam, uint32_t lParam) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam});
    posted_.notify_all();
    return 0;
  }
  // Returns a copy of all messages recorded so far, once at least one has arrived or the timeout
  // has passed. On timeout the vector is empty. If an extra message was posted, the result is
  // larger than one, and the caller's size check catches both cases.
  std::vector<std::array<uint32_t, 3>> WaitForOne(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, timeout, [&] { return !messages_.empty(); });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  // Each entry is {message, wParam, lParam} in the order PostMessage received them.
  std::vector<std::array<uint32_t, 3>> messages_;
};

// kNone clears every display variable; kOffscreenDialog also sets QT_QPA_PLATFORM=offscreen, so a
// dialog can be built without a real display.
enum class Screen { kNone, kOffscreenDialog };

class ComponentTest : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    static int counter = 0;
    // Each SetUp call gets its own folder, because the static counter keeps rising across tests in
    // one process: with pid 4321, the second test to run uses /tmp/qxc.4321.2. Both parameter
    // variants therefore never share a runtime or a registry.
    root_ = fs::path("/tmp") / ("qxc." + std::to_string(getpid()) + "." + std::to_string(++counter));
    com::testing::UsePrivateRuntime(root_);
    // Clears all three variables first, so the started processes never inherit a display from the
    // environment running the tests.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    if (GetParam() == Screen::kOffscreenDialog) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const std::string vocabulary = (root_ / "home" / "sample.vcz").string();
    ASSERT_TRUE(vocab::WriteVocabularyFile(vocabulary,
                                           vocab::testing::Entries(vocab::testing::SampleForms())));
    using registry::Hive;
    using registry::Value;
    // Registers the test's own vocabulary file under the name "sample".
    ASSERT_EQ(registry::SetValue(Hive::kLocalMachine, "Software\\KVR\\Vocabs", "sample",
                                 Value::String(vocabulary)), 0);
    // With IdleSeconds at 1 the engine host leaves soon after its last client goes, so TearDown
    // can wait for it to exit.
    ASSERT_EQ(registry::SetValue(Hive::kLocalMachine, host::kHostKey, "IdleSeconds",
                                 Value::Dword(1)), 0);
    ASSERT_EQ(registry::SetValue(Hive::kCurrentUser, "Software\\KVRmachine\\Settings", "Path",
                                 Value::String(DRAXIL_FOLDER)), 0);
    // These registrations must come before any CreateInstance: they bind both class ids to the
    // built binaries.
    ASSERT_EQ(com::RegisterLocalServer(CLSID_KVRFlat, TORVANED_PATH), 0);
    ASSERT_EQ(com::RegisterLocalServer(CLSID_DocBaseCreator, CREATOR_PATH), 0);
    com::RegisterKVRRemoting();
    RegisterCreatorRemoting();
    // UseLocalServer then makes CreateInstance reach those processes for the two classes.
    com::UseLocalServer(CLSID_KVRFlat);
    com::UseLocalServer(CLSID_DocBaseCreator);

    docs_ = root_ / "docs";
    fs::create_directories(docs_ / "sub");
    Write(docs_ / "a.txt", "He goes to the old house every day.\n");
    // Stored in Windows-1251, so the creator meets Cyrillic text in a single-byte code page.
    Write(docs_ / "sub" / "b.txt", text::Utf8ToCp1251("Ёж и сталь.\n"));
    // A name starting with "~$": the tests expect this file never to become a record.
    Write(docs_ / "~$report.txt", "temporary copy that goes nowhere\n");
  }

  void TearDown() override {
    // Both server processes must have exited before root_ is removed; a failed wait is reported
    // but does not stop the cleanup.
    EXPECT_TRUE(WaitForServerExit(CLSID_DocBaseCreator)) << "the creator did not exit";
    EXPECT_TRUE(WaitForServerExit(CLSID_KVRFlat)) << "the engine host did not exit";
    fs::remove_all(root_);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, which the code-page conversions above depend on.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static bool WaitForServerExit(const com::Guid& clsid) { return com::testing::WaitForServerExit(clsid, 20); }

  fs::path root_, docs_;
};

TEST_P(ComponentTest, ClientCreatesADatabaseAndIsToldOfTheEnd) {
  std::shared_ptr<IDocBaseCreator> creator;
  ASSERT_EQ(com::CreateInstance(CLSID_DocBaseCreator, com::CLSCTX_LOCAL_SERVER, &creator), 0);
  std::string value;
  ASSERT_EQ(creator->get_BaseName(&value), 0);
  EXPECT_EQ(value, "NewBase");
  ASSERT_EQ(creator->get_Extensions(&value), 0);
  // Wrapping the list in commas matches "txt" only as a whole item: "doc,txt" becomes ",doc,txt,"
  // and contains ",txt,", while a list holding only "txtx" would not match.
  EXPECT_NE(("," + value + ",").find(",txt,"), std::string::npos) << value;
  bool busy = true;
  ASSERT_EQ(creator->get_Busy(&busy), 0);
  EXPECT_FALSE(busy);

  // The database file is placed under the private home, so TearDown's remove_all clears it.
  const std::string db = (root_ / "home" / "dbs" / "Docs" / "Docs.kvr").string();
  ASSERT_EQ(creator->put_SourcePath(docs_.string()), 0);
  ASSERT_EQ(creator->put_BaseName(std::string("Docs")), 0);
  ASSERT_EQ(creator->put_BasePath(db), 0);
  ASSERT_EQ(creator->put_Extensions(std::string("txt")), 0);
  ASSERT_EQ(creator->put_Caption(std::string("Creating Docs")), 0);
  ASSERT_EQ(creator->put_Visible(false), 0);
  bool visible = true;
  ASSERT_EQ(creator->get_Visible(&visible), 0);
  EXPECT_FALSE(visible);
  ASSERT_EQ(creator->get_SourcePath(&value), 0);
  EXPECT_EQ(value, docs_.string());
  EXPECT_EQ(creator->Reserved(7), 0);

  auto window = std::make_shared<NotifyWindow>();
  // SetNotify comes before Create so that the end message has a window to reach.
  ASSERT_EQ(creator->SetNotify(window, kEndMessage), 0);
  // Create returns while the creation is still running, so the second call below meets a busy
  // creator and must get -1.
  ASSERT_EQ(creator->Create(0), 0);
  // One operation at a time.
  EXPECT_EQ(creator->Create(0), -1);

  // Waits up to 60 seconds; exactly one message, the end, is expected.
  const auto messages = window->WaitForOne(std::chrono::seconds(60));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (std::array<uint32_t, 3>{kEndMessage, 0, 0}));
  // The process ends with its operation.
  EXPECT_TRUE(WaitForServerExit(CLSID_DocBaseCreator));
  // Once the server process has exited, calls through the old proxy must fail.
  EXPECT_NE(creator->get_Busy(&busy), 0);
  creator.reset();

  std::shared_ptr<IKVRFlat> flat;
  // A fresh engine object connects to the new database by its name "Docs", not by its path.
  ASSERT_EQ(com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat), 0);
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  ASSERT_EQ(flat->Connect(c.login, c.password, std::string("Docs"), 0, &id), 0);
  uint32_t records = 0;
  ASSERT_EQ(flat->NumberOfRecords(id, &records), 0);
  // Two records: a.txt and sub/b.txt. The ~$report.txt file is left out, which the check for
  // "report" below also confirms.
  EXPECT_EQ(records, 2u);
  std::string all;
  for (uint32_t n = 0; n < records; ++n) {
    std::string text;
    EXPECT_EQ(flat->ReadRecordAsText(id, n, &text), 0);
    all += text;
  }
  // Stored file names are relative to the {{P2}} placeholder, not to the absolute source path.
  EXPECT_NE(all.find("{{P2}}/a.txt"), std::string::npos) << all;
  EXPECT_NE(all.find("{{P2}}/sub/b.txt"), std::string::npos) << all;
  EXPECT_EQ(all.find("report"), std::string::npos) << all;
  Variant filter;
  ASSERT_EQ(flat->GetValue(id, std::string("CrFilter"), &filter), 0);
  // CrFilter keeps the extension filter the creation was given.
  EXPECT_EQ(filter.IsString() ? filter.str() : "", "txt");

  // The index answers another form of a word: "went" finds "goes".
  auto search = com::QueryInterface<IKVRSearch>(flat);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->FindByText(id, std::string("went"), 0), 0);
  uint32_t found = 1;  // 1 asks for the number of found records
  ASSERT_EQ(search->NumberOfFound(id, &found), 0);
  // Only a.txt contains "goes", so exactly one record must be found.
  ASSERT_EQ(found, 1u);
  uint32_t record = 99;
  // Index 0 of the found list maps to a record number; the 99 start value makes a call that writes
  // nothing visible when the text check fails.
  ASSERT_EQ(search->GetFoundRecordIndex(id, 0, &record), 0);
  std::string text;
  ASSERT_EQ(flat->ReadRecordAsText(id, record, &text), 0);
  EXPECT_NE(text.find("a.txt"), std::string::npos) << text;
  EXPECT_EQ(flat->Disconnect(id), 0);
}

// The pid of the process serving the socket at `path`, or -1.
pid_t ServerPid(const std::string& path) {
  // Connects to the server's Unix socket and asks the kernel for the peer's credentials through
  // SO_PEERCRED (Linux). The connection is closed right away. Returns -1 when either the connect
  // or the getsockopt fails.
  const int fd = com::ConnectUnixSocket(path);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  const bool ok = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  close(fd);
  return ok ? cred.pid : -1;
}

// Runs `creator` with `args`; its exit status, -1 when it did not exit.
pid_t StartCreator(const std::vector<std::string>& args, const fs::path& output) {
  // The child sends both stdout and stderr to `output`, which is created or truncated with mode
  // 0600, and then runs CREATOR_PATH with `args`. If execv fails, the child ends with status 127.
  // The parent gets the child's pid.
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv = {const_cast<char*>(CREATOR_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int ExitStatus(pid_t child) {
  int status = 0;
  // Reaps the child. The result is its exit code only when it exited normally; a child killed by a
  // signal, such as the SIGKILL below, gives -1.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `creator create` killed while it writes records leaves a database that
// the same engine host lets the next `creator create` of that name make
// again at once: the dead client's connection and the status it set go
// with it.
TEST_P(ComponentTest, KilledCreatorDoesNotBlockTheNextCreationOfItsDatabase) {
  if (GetParam() != Screen::kNone) GTEST_SKIP() << "the command line has no dialog";
  // A one-minute idle time keeps the same host alive across both runs, so the test can check that
  // one host serves the killed creator and the next one.
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, host::kHostKey, "IdleSeconds",
                               registry::Value::Dword(60)),
            0);
  fs::create_directories(docs_ / "many");
  // 1500 documents make the writing phase long enough for the poll below to catch each status
  // flag.
  for (int i = 0; i < 1500; ++i)
    Write(docs_ / "many" / ("d" + std::to_string(i) + ".txt"),
          "Document number " + std::to_string(i) + " speaks of rivers and houses.\n");
  const std::string db = (root_ / "home" / "dbs" / "Docs" / "Docs.kvr").string();
  const std::vector<std::string> args = {"create", "--name", "Docs", "--sources", docs_.string(),
                                         "--path", db, "--extensions", "txt"};

  std::shared_ptr<IKVRFlat> flat;
  ASSERT_EQ(com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat), 0);
  const std::string socket = com::ServerSocketPath(CLSID_KVRFlat);
  const pid_t host = ServerPid(socket);
  ASSERT_GT(host, 0);
  // The host would otherwise wait a minute for clients before it exits.
  struct StopAtEnd {
    pid_t pid;
    ~StopAtEnd() { kill(pid, SIGTERM); }
  } stop{host};

  // Killed while it writes records, and while the engine builds the
  // vocabulary or index for it (the build outlives the creator and must not
  // put the dead creator's lock back when it ends).
  for (const uint32_t kill_at : {KVR_FLAG_NOREAD, KVR_FLAG_BUSY}) {
    SCOPED_TRACE(kill_at == KVR_FLAG_NOREAD ? "killed while writing" : "killed during a build");
    const pid_t first = StartCreator(args, root_ / "first.txt");
    uint32_t status = 0;
    // Polls every 5 ms, at most 6000 times (about 30 s), reading the status dword of "Docs". A
    // failed read, for example before the database exists, counts as 0.
    for (int i = 0; i < 6000 && !(status & kill_at); ++i) {
      usleep(5000);
      if (flat->GetDWValueByName(std::string("Docs"), 0, &status) != 0) status = 0;
    }
    ASSERT_TRUE(status & kill_at) << "the creator never got there";
    kill(first, SIGKILL);
    // Reaps the killed creator, so it leaves no zombie and is surely gone before the second run
    // starts.
    ExitStatus(first);

    // The second creator must succeed; on failure its saved output is printed.
    const int second = ExitStatus(StartCreator(args, root_ / "second.txt"));
    std::ifstream said(root_ / "second.txt");
    EXPECT_EQ(second, 0) << std::string(std::istreambuf_iterator<char>(said), {});
    EXPECT_EQ(ServerPid(socket), host) << "the engine host was restarted";

    const base::Credentials c = base::MakeCredentials();
    uint32_t id = 0;
    ASSERT_EQ(flat->Connect(c.login, c.password, std::string("Docs"), 0, &id), 0);
    uint32_t records = 0;
    ASSERT_EQ(flat->NumberOfRecords(id, &records), 0);
    // 1500 generated files plus a.txt and sub/b.txt give 1502 records.
    EXPECT_EQ(records, 1502u);
    EXPECT_EQ(flat->Disconnect(id), 0);
  }
  flat.reset();

  // What the programs wrote for the user is theirs alone (the vocabulary
  // file is the test's own).
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "home")) {
    if (entry.path().filename() == "sample.vcz") continue;
    struct stat st {};
    ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0700u) << entry.path();
    if (S_ISREG(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
  }
}

// Without --flags a creation recognises Russian texts in KOI8-R and DOS 866
// and stores them readable; English, Windows-1251 and UTF-8 texts come out
// exactly as with --flags 0, which leaves the other two as they are.
TEST_P(ComponentTest, CreationRecodesRussianCodePagesByDefault) {
  if (GetParam() != Screen::kNone) GTEST_SKIP() << "the command line has no dialog";
  // The same sentence is written in four encodings, plus one English text.
  const std::string russian = "Широкая река текла мимо старого города, и рыбаки чинили сети.\n";
  fs::remove_all(docs_);
  fs::create_directories(docs_);
  Write(docs_ / "koi8.txt", text::FromUtf8(text::CodePage::kKoi8r, russian));
  Write(docs_ / "dos.txt", text::FromUtf8(text::CodePage::kCp866, russian));
  Write(docs_ / "windows.txt", text::Utf8ToCp1251(russian));
  Write(docs_ / "utf8.txt", russian);
  Write(docs_ / "english.txt", "The wide river ran past the old town; fishermen mended nets.\n");

  std::map<std::string, std::map<std::string, std::string>> pages;  // database -> file -> text
  // Two databases from the same folder: "ByDefault" with no --flags, and "Off" with --flags 0.
  for (const auto& [name, flags] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"ByDefault", {}}, {"Off", {"--flags", "0"}}}) {
    std::vector<std::string> args = {"create", "--name", name, "--sources", docs_.string(),
                                     "--extensions", "txt"};
    args.insert(args.end(), flags.begin(), flags.end());
    const fs::path said = root_ / (name + ".txt");
    ASSERT_EQ(ExitStatus(StartCreator(args, said)), 0)
        << std::ifstream(said).rdbuf();

    std::shared_ptr<IKVRFlat> flat;
    ASSERT_EQ(com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat), 0);
    std::unique_ptr<engine::Client> client;
    // An engine::Client gives access at page level, below the record text that IKVRFlat returns.
    ASSERT_TRUE(engine::Client::FromObject(flat, &client).ok());
    std::unique_ptr<engine::Connection> db;
    ASSERT_TRUE(client->Open(name, &db).ok());
    std::vector<uint32_t> starts;
    ASSERT_TRUE(db->RecordStarts(&starts).ok());
    // RecordStarts holds each record's first page plus the total page count, so five records give
    // six entries.
    ASSERT_EQ(starts.size(), 6u) << "five records and the page total";
    for (uint32_t record = 0; record + 1 < starts.size(); ++record) {
      engine::RecordMembers members;
      ASSERT_TRUE(db->ReadMembers(record, &members).ok());
      std::string text;  // the pages after the record's header page
      // Record r spans pages starts[r] to starts[r+1]-1, and its first page is the header. With
      // starts {0,3,…}, record 0's text is pages 1 and 2.
      for (uint32_t page = starts[record] + 1; page < starts[record + 1]; ++page) {
        std::string one;
        ASSERT_TRUE(db->ReadPage(page, &one).ok());
        text += one;
      }
      // Keyed by bare file name, so the two databases can be compared file by file.
      pages[name][fs::path(members.file_name).filename().string()] = text;
    }
  }
  const std::string word = "река";  // pages come back in UTF-8
  for (const char* file : {"koi8.txt", "dos.txt"}) {
    EXPECT_NE(pages["ByDefault"][file].find(word), std::string::npos) << file;
    // Without recoding, KOI8-R and DOS 866 bytes must not read as the UTF-8 word.
    EXPECT_EQ(pages["Off"][file].find(word), std::string::npos) << file;
  }
  for (const char* file : {"windows.txt", "utf8.txt", "english.txt"}) {
    EXPECT_FALSE(pages["Off"][file].empty()) << file;
    EXPECT_EQ(pages["ByDefault"][file], pages["Off"][file]) << file;
  }
  EXPECT_NE(pages["ByDefault"]["utf8.txt"].find(word), std::string::npos);
}

std::vector<Screen> Screens() {
#ifdef QELIX_GUI_BUILD
  // Only a GUI build also runs the dialog variant.
  return {Screen::kNone, Screen::kOffscreenDialog};
#else
  return {Screen::kNone};
#endif
}

INSTANTIATE_TEST_SUITE_P(Screens, ComponentTest, ::testing::ValuesIn(Screens()),
                         [](const auto& info) {
                           // Gives the test names the suffix Headless or WithDialog.
                           return info.param == Screen::kNone ? std::string("Headless")
                                                              : std::string("WithDialog");
                         });

TEST(CreatorProgramTest, WithoutSwitchOrCommandItSaysItIsAComponent) {
  // Merges stderr into the pipe, so the message is caught whichever stream the program uses.
  const std::string command = std::string(CREATOR_PATH) + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char buffer[256] = {};
  // Reads at most 255 bytes, which is enough for the expected line.
  const size_t n = fread(buffer, 1, sizeof buffer - 1, out);
  const int status = pclose(out);
  EXPECT_EQ(std::string(buffer, n), "This is the component of QELIX! Do not run it separately.\n");
  // The program must end with a nonzero exit code, not by a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

}  // namespace
}  // namespace qelix::creator
