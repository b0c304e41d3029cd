// Document opening as the search application does it, against the real
// engine host, its document server and vistrel processes on a private X
// display: stored sources in vistrel (one process per opening, one opening
// at a time), other files through the retrieval library to the desktop,
// the contents page over the text view, and the error texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QLabel>
#include <QPalette>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/open/document_opening.h"
#include "app/open/tests/opening_environment.h"
#include "common/com/activation.h"
#include "common/registry/registry.h"

namespace qelix::app {
namespace {

namespace fs = std::filesystem;
using viewer::testing::ProcessesOf;

// Checks the pure URL helpers, which need no display or engine.
TEST(DocumentUrlTest, StoredSourcesAndTheirUrls) {
  EXPECT_TRUE(IsStoredSource("kvr:/Books/a/b.pdf"));
  EXPECT_TRUE(IsStoredSource("kvr:\\Books\\a.doc"));
  // Without a separator after the prefix, the name is not a stored source.
  EXPECT_FALSE(IsStoredSource("kvr:Books/a.doc"));
  EXPECT_FALSE(IsStoredSource("/home/u/kvr:/a.pdf"));
  EXPECT_FALSE(IsStoredSource("kvr:/"));
  EXPECT_EQ(StoredDocumentUrl("kvr:/Books/a/b c.pdf", 2, 8123), "http://127.0.0.1:8123/Books/a/b c.pdf#2");
  // Only the first backslash is dropped, and port 9000 replaces the default.
  EXPECT_EQ(StoredDocumentUrl("kvr:\\Books\\a.doc", 0, 9000), "http://127.0.0.1:9000/Books\\a.doc#0");
  EXPECT_EQ(ContentsUrl("Books", 8123), "http://127.0.0.1:8123/Books/Interface/index.html");
}

class DocumentOpeningTest : public ::testing::Test {
 protected:
  // The environment is built once per suite. The display and document pointers are set only when
  // it is not skipped.
  static void SetUpTestSuite() {
    env_ = new testing::OpeningEnvironment("document_opening_tests", "qxopen");
    if (env_->skip().empty()) {
      display_ = &env_->display();
      documents_ = &env_->documents();
    }
  }
  static void TearDownTestSuite() { delete env_; }
  void SetUp() override {
    // The skip reason is checked in each test, since SetUpTestSuite cannot skip.
    if (!env_->skip().empty()) GTEST_SKIP() << env_->skip();
    ASSERT_TRUE(env_->error().empty()) << env_->error();
    // The hooks record every message and loading flag for the checks below.
    opening_ = std::make_unique<DocumentOpening>(DocumentOpening::Hooks{
        [this](const std::string& message) { messages_.push_back(message); },
        [this](bool shown) { loading_.push_back(shown); }});
  }
  void TearDown() override {
    // Resetting first makes the destructor join the opening thread and close contents. Only then
    // are leftover viewer processes killed, and the test waits up to 10 s so the next test counts
    // from zero.
    opening_.reset();
    for (int pid : ProcessesOf(VISTREL_PATH)) kill(pid, SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([] { return ProcessesOf(VISTREL_PATH).empty(); }, 10000));
  }

  static inline testing::OpeningEnvironment* env_ = nullptr;
  static inline const viewer::testing::XvfbDisplay* display_ = nullptr;
  static inline viewer::testing::StoredDocuments* documents_ = nullptr;
  std::unique_ptr<DocumentOpening> opening_;
  std::vector<std::string> messages_;
  std::vector<bool> loading_;
};

TEST_F(DocumentOpeningTest, EachOpeningStartsItsOwnViewerOneAtATime) {
  const std::string pdf = documents_->FileName("book.pdf");
  EXPECT_EQ(opening_->OpenDocument(pdf, 2), DocumentOpening::Opened::kStarted);
  // While the first opening runs, another is ignored.
  EXPECT_EQ(opening_->OpenDocument(pdf, 3), DocumentOpening::Opened::kBusy);
  opening_->Wait();
  EXPECT_FALSE(opening_->busy());
  EXPECT_EQ(opening_->OpenDocument(documents_->FileName("book.djvu"), 1),
            DocumentOpening::Opened::kStarted);
  opening_->Wait();
  // Two processes remain: each opening made its own viewer, and a released viewer keeps running.
  EXPECT_EQ(ProcessesOf(VISTREL_PATH).size(), 2u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DocumentOpeningTest, AViewerThatCannotStartIsReported) {
  // The viewer's class key is read first, so its LocalServer value can be registered again
  // afterwards.
  const std::string key = std::string(com::kClassesKey) + viewer::CLSID_Vistrel.ToString();
  const auto program = registry::GetString(registry::Hive::kLocalMachine, key, "LocalServer");
  ASSERT_TRUE(program);
  // With the key gone, activation fails inside NewViewer.
  registry::Update(registry::Hive::kLocalMachine, [&](registry::HiveData& hive) {
    return hive.DeleteKey(key);
  });
  EXPECT_EQ(opening_->OpenDocument(documents_->FileName("book.pdf"), 0),
            DocumentOpening::Opened::kFailed);
  // The server is registered again right after the call, so later tests can still start viewers.
  com::RegisterLocalServer(viewer::CLSID_Vistrel, *program, true);
  // NewViewer reports the HRESULT in hex, then OpenDocument adds kErrorVistrel.
  EXPECT_EQ(messages_, (std::vector<std::string>{"Error connecting to KVRVistrel: 80040154!\n",
                                                 "Error in program part: Vistrel"}));
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
}

TEST_F(DocumentOpeningTest, FilesOnDiskGoToTheDesktopsProgram) {
  // The desktop's opener, standing in for the user's desktop: it notes
  // what it was asked to open.
  const fs::path bin = documents_->root() / "bin";
  const fs::path noted = documents_->root() / "opened.txt";
  fs::create_directories(bin);
  // The script appends its first argument to the noted file.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << noted.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = getenv("PATH");
  // bin goes first on PATH so this xdg-open is found before any system one; PATH is restored right
  // after the call.
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const fs::path file = documents_->sources() / "notes.txt";
  EXPECT_EQ(opening_->OpenDocument(file.string(), 0), DocumentOpening::Opened::kInEditor);
  setenv("PATH", path.c_str(), 1);
  // The loading hook is shown and hidden around the synchronous desktop opening.
  EXPECT_EQ(loading_, (std::vector<bool>{true, false}));
  std::string opened;
  // The opener may run after OpenDocument returns, so the noted file is polled for up to 5 s.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    std::ifstream in(noted);
    return static_cast<bool>(std::getline(in, opened));
  }, 5000));
  EXPECT_EQ(opened, file.string());
  // A file on disk starts no viewer.
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
}

TEST_F(DocumentOpeningTest, ContentsOverTheTextViewUntilClosed) {
  // The application's window: a panel above a green text view.
  QMainWindow window;
  auto* central = new QWidget(&window);
  // A QVBoxLayout rather than a QStackedLayout, so EmbedWindowOver copies the target's geometry
  // once.
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QLabel("search panel", central);
  panel->setFixedHeight(60);

  auto* text = new QTextEdit(central);
  text->setPlainText("found page");
  QPalette green = text->palette();
  // The green base lets the screenshot tell the text view apart from the viewer's white page.
  green.setColor(QPalette::Base, QColor(0, 255, 0));
  text->setPalette(green);
  layout->addWidget(panel);
  layout->addWidget(text);
  window.setCentralWidget(central);
  window.resize(900, 700);
  window.show();
  // The window must be exposed first, so the text view's geometry is final before the viewer is
  // placed over it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(opening_->ShowContents(documents_->connection(), "Viewer", text),
            DocumentOpening::Contents::kShown);
  EXPECT_TRUE(opening_->contents_shown());
  EXPECT_FALSE(text->isVisible());
  EXPECT_EQ(ProcessesOf(VISTREL_PATH).size(), 1u);
  // The viewer gets a second to draw its page before the screenshot.
  QTest::qWait(1000);
  fs::create_directories(SCREENSHOT_FOLDER);
  const fs::path shot_file = fs::path(SCREENSHOT_FOLDER) / "contents_over_text_view.png";
  // import captures the root window of the private display, so pixels are read at global
  // positions.
  viewer::testing::RunProgram({"/usr/bin/import", "-display", display_->name(), "-window", "root",
                               shot_file.string()},
                              documents_->root() / "import.log");
  // The viewer's frame is a child window in the application's window,
  // and the text view's place shows its white page, not the green text.
  ASSERT_TRUE(opening_->contents_window());
  const fs::path tree = documents_->root() / "tree.txt";
  fs::remove(tree);
  // xwininfo lists the windows under the application's window; finding the viewer's titled window
  // there shows that it was embedded.
  viewer::testing::RunProgram({"/usr/bin/xwininfo", "-display", display_->name(), "-tree", "-id",
                               std::to_string(window.winId())},
                              tree);
  std::ifstream tree_text(tree);
  const std::string children(std::istreambuf_iterator<char>(tree_text), {});
  EXPECT_NE(children.find("\"index.html - Vistrel\""), std::string::npos) << children;
  const QImage shot(QString::fromStdString(shot_file.string()));
  // (450, 400) in the text view's own coordinates lies inside the roughly 900 by 640 view, and
  // mapToGlobal turns it into a screen pixel of the root capture.
  EXPECT_EQ(QColor(shot.pixel(text->mapToGlobal(QPoint(450, 400)))), QColor(255, 255, 255));

  // A page shown in the text view hides the contents; the next "Contents"
  // shows the same viewer again.
  opening_->HideContents();
  EXPECT_TRUE(text->isVisible());
  QTest::qWait(500);
  viewer::testing::RunProgram({"/usr/bin/import", "-display", display_->name(), "-window", "root",
                               shot_file.string()},
                              documents_->root() / "import.log");
  // After HideContents the same point shows the green text view again.
  EXPECT_EQ(QColor(QImage(QString::fromStdString(shot_file.string()))
                       .pixel(text->mapToGlobal(QPoint(450, 400)))),
            QColor(0, 255, 0));
  // The held viewer is reused: the text view is hidden again and still only one process runs.
  EXPECT_EQ(opening_->ShowContents(documents_->connection(), "Viewer", text),
            DocumentOpening::Contents::kShown);
  EXPECT_FALSE(text->isVisible());
  EXPECT_EQ(ProcessesOf(VISTREL_PATH).size(), 1u);

  opening_->CloseContents();
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(opening_->contents_shown());
  // CloseContents closes the viewer, so its process exits.
  EXPECT_TRUE(QTest::qWaitFor([] { return ProcessesOf(VISTREL_PATH).empty(); }, 10000));
}

TEST_F(DocumentOpeningTest, WithoutAStartPageOrFolderBrowserTheCommandSaysWhy) {
  // Neither beside this program nor on PATH is there a folder browser.
  std::vector<uint8_t> page;
  // The page bytes are kept so the page can be stored again after the test.
  ASSERT_TRUE(documents_->connection().FetchFileBytes(kContentsPage, &page).ok());
  // Without the page, FetchFile fails and ShowContents turns to the folder browser.
  ASSERT_TRUE(documents_->connection().DeleteFile(kContentsPage).ok());
  const std::string path = getenv("PATH");
  // With PATH pointing nowhere, the bare browser name cannot be started either, so the
  // kNoFolderBrowser message is expected.
  setenv("PATH", "/nonexistent", 1);
  const auto shown = opening_->ShowContents(documents_->connection(), "Viewer", nullptr);
  setenv("PATH", path.c_str(), 1);
  // The page is stored again before the checks, so later tests still find it.
  documents_->connection().StoreFile(kContentsPage, engine::stored::kBlockSource, page);
  EXPECT_EQ(shown, DocumentOpening::Contents::kFailed);
  EXPECT_EQ(messages_, std::vector<std::string>{kNoFolderBrowser});
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
}

}  // namespace
}  // namespace qelix::app
