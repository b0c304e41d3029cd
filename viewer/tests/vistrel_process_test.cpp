// vistrel as other programs meet it: created through the component layer
// (one process per object) on a private X display, given document-server
// URLs by OpenDocument, and started with a file on its command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/com/activation.h"
#include "common/com/vistrel_remote.h"
#include "common/desktop/desktop.h"
#include "qelix/viewer/vistrel.h"
#include "viewer/tests/sample_documents.h"
#include "viewer/tests/stored_documents.h"
#include "viewer/tests/xvfb_display.h"

namespace qelix::viewer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls every 50 ms and returns false only once the deadline has passed with `done` still false;
// 10000 ms allows about 200 tries.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The suite is set up once for all its tests. skip_ makes every test skip, and a failed Build
// leaves setup_error_, which fails each test in SetUp.
class VistrelProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary is not built (target vocab_data)";
      return;
    }
    display_ = new testing::XvfbDisplay;
    if (!display_->ok()) {
      skip_ = "Xvfb cannot be started";
      return;
    }
    // DISPLAY is set and QT_QPA_PLATFORM removed before any program is started, so the child
    // processes inherit the Xvfb display.
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    // Drawing the sample pages needs fonts; the test's own drawing stays
    // off the screen.
    static int argc = 3;
    // argc and argv are static because QGuiApplication keeps using them for as long as it lives.
    static char name[] = "vistrel_process_tests", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    app_ = new QGuiApplication(argc, argv);
    if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    documents_ = new testing::StoredDocuments(
        fs::path("/tmp") / ("qxviewproc." + std::to_string(getpid())),
        {TORVANED_PATH, CREATOR_PATH, QELIX_INSTALL_PATH, DRAXIL_FOLDER, GLOBAL_VOCABULARY,
         VISTREL_PATH});
    // The result is not checked here; setup_error_ carries any failure to SetUp.
    documents_->Build(&setup_error_);
    com::RegisterVistrelRemoting();
  }
  static void TearDownTestSuite() {
    // The documents go first, so their destructor waits for the host and removes the folder while
    // the display still runs. Deleting the null pointers left by a skip does nothing.
    delete documents_;
    delete app_;
    delete display_;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static std::shared_ptr<IVistrel> NewViewer() {
    std::shared_ptr<com::IUnknown> object;
    std::string error;
    // 0 means the object was made. On failure the expectation records `error`, and the caller's
    // ASSERT on the result stops the test.
    EXPECT_EQ(com::CreateLocalServerObject(CLSID_Vistrel, &object, &error), 0) << error;
    return com::QueryInterface<IVistrel>(object);
  }

  // A picture of window `window` (0: the whole screen), kept under NAME.
  static QImage Screenshot(uint32_t window, const std::string& name) {
    fs::create_directories(SCREENSHOT_FOLDER);
    const fs::path file = fs::path(SCREENSHOT_FOLDER) / (name + ".png");
    // Window 0 becomes "root", the whole screen, and the tool's output is added to import.log
    // under the documents' root.
    const int rc = testing::RunProgram(
        {"/usr/bin/import", "-display", display_->name(), "-window",
         window ? std::to_string(window) : std::string("root"), file.string()},
        documents_->root() / "import.log");
    EXPECT_EQ(rc, 0);
    // The picture is read back from the saved file, so a failed capture gives a null image.
    return QImage(QString::fromStdString(file.string()));
  }

  static testing::XvfbDisplay* display_;
  static QGuiApplication* app_;
  static testing::StoredDocuments* documents_;
  static std::string skip_;
  static std::string setup_error_;
};

testing::XvfbDisplay* VistrelProcessTest::display_ = nullptr;
QGuiApplication* VistrelProcessTest::app_ = nullptr;
testing::StoredDocuments* VistrelProcessTest::documents_ = nullptr;
std::string VistrelProcessTest::skip_;
std::string VistrelProcessTest::setup_error_;

TEST_F(VistrelProcessTest, EachDocumentInItsViewAtItsPage) {
  struct Case {
    const char* name;
    int page;
    QColor middle;  // invalid: only the picture is kept
  };
  // Pages in URLs count from 1 while PageColor counts from 0, so page 4 of book.pdf should show
  // PageColor(3). The HTML page's colour is the #ffe0a0 background written into it.
  const Case cases[] = {
      {"book.pdf", 4, testing::PageColor(3)},
      {"book.djvu", 2, testing::PageColor(1)},
      {"page.htm", 0, QColor(0xff, 0xe0, 0xa0)},
      {"notes.txt", 0, QColor()},
      {"river.jpg", 0, QColor()},
  };
  // Each viewer must add exactly one vistrel process to this count, and the count must fall back
  // within 10 seconds of Close.
  const size_t before = testing::ProcessesOf(VISTREL_PATH).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<IVistrel> viewer = NewViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->OpenDocument(documents_->Url(c.name, c.page), 0), 0);
    EXPECT_EQ(viewer->SetParam(std::string("Pos"), Variant::I4(0)), 0);
    uint32_t window = 0;
    ASSERT_EQ(viewer->GetWindowHandle(&window), 0);
    EXPECT_NE(window, 0u);
    // Gives the new process time to draw before its window is captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const QImage shot = Screenshot(window, std::string("vistrel_") + c.name);
    ASSERT_FALSE(shot.isNull());
    if (c.middle.isValid()) {
      EXPECT_TRUE(testing::Near(testing::MiddleColor(shot), c.middle))
          << testing::MiddleColor(shot).name().toStdString();
    }
    EXPECT_EQ(testing::ProcessesOf(VISTREL_PATH).size(), before + 1);  // its own process
    EXPECT_EQ(viewer->Close(), 0);
    viewer.reset();
    EXPECT_TRUE(WaitUntil([&] { return testing::ProcessesOf(VISTREL_PATH).size() == before; }, 10000));
  }
}

TEST_F(VistrelProcessTest, ARefusedDocumentAnswersMinusOne) {
  std::shared_ptr<IVistrel> viewer = NewViewer();
  ASSERT_TRUE(viewer);
  // A missing document's URL, the short string "ab" and no string at all are each refused with -1.
  EXPECT_EQ(viewer->OpenDocument(documents_->Url("missing.pdf", 2), 0), -1);
  EXPECT_EQ(viewer->OpenDocument(std::string("ab"), 0), -1);
  EXPECT_EQ(viewer->OpenDocument(std::nullopt, 0), -1);
  // The same viewer shows the next document that is there.
  EXPECT_EQ(viewer->OpenDocument(documents_->Url("book.pdf", 1), 0), 0);
  EXPECT_EQ(viewer->SetParam(std::string("ToolbarAlign"), Variant::I4(1)), 0);
  EXPECT_EQ(viewer->Close(), 0);
}

// Starts `vistrel FILE` with its own TMPDIR; its pid.
pid_t StartWithFile(const fs::path& file, const fs::path& tmp) {
  // The child only sets TMPDIR and runs vistrel. If exec fails, _exit(127) leaves at once without
  // running the parent's exit handlers. A failed fork returns -1, which the caller's ASSERT_GT
  // catches.
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(VISTREL_PATH, VISTREL_PATH, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

TEST_F(VistrelProcessTest, CommandLineShowsAFileAndCleansUpAtTheEnd) {
  const fs::path tmp = documents_->root() / "tmp";
  fs::create_directories(tmp);
  // The temporary folder is made owner-only (0700), the permission the private folder is later
  // checked against.
  fs::permissions(tmp, fs::perms::owner_all);
  struct Case {
    fs::path file;
    QColor middle;
    bool copies;  // shown from a temporary copy
  };
  const Case cases[] = {
      {documents_->sources() / "book.pdf", testing::PageColor(0), false},
      {fs::path(QELIX_SOURCE_DIR) / "samples/collection/english/river.mht", QColor(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const pid_t child = StartWithFile(c.file, tmp);
    ASSERT_GT(child, 0);
    // vistrel's own folder is expected at TMPDIR/qelix-<uid>/vistrel-<pid>.
    const fs::path private_folder =
        tmp / ("qelix-" + std::to_string(getuid())) / ("vistrel-" + std::to_string(child));
    QImage shot;
    const std::string name = "vistrel_command_line_" + c.file.extension().string().substr(1);
    EXPECT_TRUE(WaitUntil([&] {
      // For a copied file, shots start only once the private folder exists. Whole-screen shots are
      // taken because no window handle is known for a command-line start.
      if (c.copies && !fs::exists(private_folder)) return false;
      shot = Screenshot(0, name);
      return !shot.isNull() && (!c.middle.isValid() || testing::Near(testing::MiddleColor(shot), c.middle));
    }, 20000)) << testing::MiddleColor(shot).name().toStdString();
    if (c.copies) {
      // After a further 1.5 s one more shot is kept, then the folder's permissions must be exactly
      // owner_all.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      Screenshot(0, name);
      EXPECT_EQ(fs::status(private_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // SIGTERM must end vistrel with a normal exit, after which its private folder must be gone.
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(fs::exists(private_folder));
  }
}

}  // namespace
}  // namespace qelix::viewer
