// "Open Document" and "Contents" from the real window on a private X
// display: the engine host with its document server, a database whose
// sources are stored in it, vistrel registered in the private home, and a
// second database of a file on disk. Screenshots of the window with the
// contents page and of the viewer go to the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/open/document_opening.h"
#include "app/open/tests/opening_environment.h"
#include "app/qelix/commands.h"
#include "app/qelix/main_window.h"
#include "app/qelix/text_view.h"
#include "common/com/activation.h"
#include "common/com/tests/child_program.h"
#include "common/registry/registry.h"
#include "viewer/tests/sample_documents.h"

namespace qelix::app {
namespace {

namespace fs = std::filesystem;
using com::testing::RunProgram;
using viewer::testing::ProcessesOf;

constexpr const char* kDiskDatabase = "Disk";
const std::string kBrowserPath = std::string(FENDREL_BROWSER_FOLDER) + "/fendrel-browser";

class OpeningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::OpeningEnvironment("qelix_opening_tests", "qxopenwin");
    if (!env_->skip().empty() || !env_->error().empty()) return;
    display_ = &env_->display();
    documents_ = &env_->documents();
    fs::create_directories(scratch());
    // A database of a file that stays on disk, without a start page.
    com::testing::WriteFile(disk_file(), "The miller ground the corn by the river.\n");
    const auto created =
        RunProgram({CREATOR_PATH, "create", "--name", kDiskDatabase, "--sources",
                    disk_file().parent_path().string(), "--extensions", "txt"},
                   scratch());
    if (created.status != 0) setup_error_ = "creator create failed: " + created.out + created.err;
  }
  static void TearDownTestSuite() { delete env_; }

  void SetUp() override {
    if (!env_->skip().empty()) GTEST_SKIP() << env_->skip();
    ASSERT_TRUE(env_->error().empty()) << env_->error();
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    window_ = std::make_unique<MainWindow>();
    window_->show_message = [this](const QString& text) { messages_.push_back(text.toStdString()); };
    ASSERT_TRUE(window_->Initialise());
    ASSERT_TRUE(window_->Connect());
    window_->resize(1100, 760);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    for (int pid : ProcessesOf(VISTREL_PATH)) kill(pid, SIGTERM);
    for (int pid : ProcessesOf(kBrowserPath)) kill(pid, SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([] { return ProcessesOf(VISTREL_PATH).empty(); }, 10000));
  }

  static fs::path scratch() { return documents_->root() / "scratch"; }
  static fs::path disk_file() { return documents_->root() / "disk/miller.txt"; }

  void Open(const std::string& names) {
    std::vector<int> entries;
    for (size_t at = 0; at <= names.size();) {
      const size_t end = std::min(names.find(';', at), names.size());
      entries.push_back(window_->session().FindEntry(names.substr(at, end - at)));
      ASSERT_GE(entries.back(), 0) << names;
      at = end + 1;
    }
    ASSERT_TRUE(window_->OpenEntries(entries)) << names;
  }
  void Search(const QString& request) {
    window_->query_edit()->setText(request);
    window_->RunCommand(kCmdSearch);
    ASSERT_TRUE(window_->session().result().HasFound()) << request.toStdString();
  }

  // A picture of X window `id` (0: the whole screen) under NAME.
  static QImage Screenshot(uint64_t id, const std::string& name) {
    fs::create_directories(SCREENSHOT_DIR);
    const fs::path file = fs::path(SCREENSHOT_DIR) / (name + ".png");
    RunProgram({"import", "-display", display_->name(), "-window",
                id ? std::to_string(id) : std::string("root"), file.string()},
               scratch());
    return QImage(QString::fromStdString(file.string()));
  }
  // The X window whose title is `title`; 0 when there is none.
  static uint64_t WindowTitled(const std::string& title) {
    const auto tree = RunProgram({"xwininfo", "-display", display_->name(), "-root", "-tree"}, scratch());
    const std::regex line("(0x[0-9a-f]+) \"" + title + "\"");
    std::smatch m;
    return std::regex_search(tree.out, m, line) ? std::stoull(m[1].str(), nullptr, 16) : 0;
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> messages_;
  static inline testing::OpeningEnvironment* env_ = nullptr;
  static inline const viewer::testing::XvfbDisplay* display_ = nullptr;
  static inline viewer::testing::StoredDocuments* documents_ = nullptr;
  static inline std::string setup_error_;
};

TEST_F(OpeningTest, StoredDocumentOpensInTheViewerAtTheFoundPage) {
  Open(viewer::testing::StoredDocuments::kDatabase);
  Search(QStringLiteral("barrels"));
  const ResultState& r = window_->session().result();
  for (uint32_t i = 0; i < r.found_documents && window_->document().file != "book.pdf"; ++i)
    window_->RunCommand(kCmdNextDocument);
  ASSERT_EQ(window_->document().file, "book.pdf");
  // Past the header page (the document's members) to its text.
  if (r.current_page == r.start[r.current_document]) window_->RunCommand(kCmdNextPage);

  // Each found text page of the book in a viewer of its own, by the
  // command and by a click on the document's name; the fragment counts
  // from the document's first page, so page 1 is the PDF's first page.
  auto* name = window_->findChild<QToolButton*>(QStringLiteral("docName"));
  ASSERT_TRUE(name);
  int opened = 0;
  for (; window_->document().file == "book.pdf" && opened < 2; ++opened) {
    const uint32_t page = r.current_page - r.start[r.current_document];
    SCOPED_TRACE(page);
    ASSERT_GE(page, 1u);
    ASSERT_LE(page, static_cast<uint32_t>(viewer::testing::StoredDocuments::kPdfPages));
    const std::vector<int> before = ProcessesOf(VISTREL_PATH);  // the contents viewer
    if (opened == 0) window_->RunCommand(kCmdOpenDocument);
    else QTest::mouseClick(name, Qt::LeftButton);
    window_->opening().Wait();
    EXPECT_TRUE(messages_.empty()) << messages_[0];
    const std::vector<int> after = ProcessesOf(VISTREL_PATH);
    ASSERT_EQ(after.size(), before.size() + 1);
    uint64_t viewer = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viewer = WindowTitled("book.pdf - Vistrel")) != 0; }, 10000));
    QImage shot;
    const std::string shot_name = "open-document-viewer-page" + std::to_string(page);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      shot = Screenshot(viewer, shot_name);
      return !shot.isNull() && viewer::testing::Near(viewer::testing::MiddleColor(shot),
                                                     viewer::testing::PageColor(static_cast<int>(page) - 1));
    }, 10000)) << viewer::testing::MiddleColor(shot).name().toStdString();
    Screenshot(0, "open-document-screen-page" + std::to_string(page));
    for (int pid : after)
      if (std::find(before.begin(), before.end(), pid) == before.end()) kill(pid, SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessesOf(VISTREL_PATH).size() == before.size(); }, 10000));
    window_->RunCommand(kCmdNextPage);
  }
  EXPECT_GE(opened, 1);
}

TEST_F(OpeningTest, FileOnDiskGoesToTheDesktopsOpener) {
  // The desktop's opener, standing in for the user's desktop: it notes
  // what it was asked to open.
  const fs::path bin = documents_->root() / "bin";
  const fs::path noted = documents_->root() / "opened.txt";
  com::testing::WriteFile(bin / "xdg-open",
                          "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + noted.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Open(kDiskDatabase);
  Search(QStringLiteral("miller"));
  window_->RunCommand(kCmdOpenDocument);
  setenv("PATH", path.c_str(), 1);
  std::string opened;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    std::ifstream in(noted);
    return static_cast<bool>(std::getline(in, opened));
  }, 5000));
  EXPECT_EQ(fs::path(opened), fs::canonical(disk_file()));
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OpeningTest, AViewerThatCannotStartShowsTheErrorTexts) {
  Open(viewer::testing::StoredDocuments::kDatabase);
  Search(QStringLiteral("barrels"));
  const std::string key = std::string(com::kClassesKey) + viewer::CLSID_Vistrel.ToString();
  const auto program = registry::GetString(registry::Hive::kLocalMachine, key, "LocalServer");
  ASSERT_TRUE(program);
  registry::Update(registry::Hive::kLocalMachine, [&](registry::HiveData& hive) { return hive.DeleteKey(key); });
  window_->opening().CloseContents();
  ASSERT_TRUE(QTest::qWaitFor([] { return ProcessesOf(VISTREL_PATH).empty(); }, 10000));
  messages_.clear();
  window_->RunCommand(kCmdOpenDocument);
  window_->opening().Wait();
  com::RegisterLocalServer(viewer::CLSID_Vistrel, *program, true);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Error connecting to KVRVistrel: 80040154!\n",
                                                 "Error in program part: Vistrel"}));
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
}

TEST_F(OpeningTest, ContentsTakeTheTextViewsPlaceUntilAPageOrAnotherDatabase) {
  // A database with a start page shows it when opened, over the text view.
  Open(viewer::testing::StoredDocuments::kDatabase);
  DocumentOpening& opening = window_->opening();
  ASSERT_TRUE(opening.contents_shown());
  ASSERT_TRUE(opening.contents_window());
  EXPECT_FALSE(window_->text_view()->isVisible());
  EXPECT_EQ(ProcessesOf(VISTREL_PATH).size(), 1u);
  QTest::qWait(1500);
  const QRect place(window_->text_view()->parentWidget()->mapTo(window_.get(), QPoint(0, 0)),
                    window_->text_view()->parentWidget()->size());
  EXPECT_EQ(opening.contents_window()->geometry().size(), place.size());
  // The window's picture holds the page: its heading is dark on white.
  QImage shot = Screenshot(window_->winId(), "contents-over-text-view");
  ASSERT_FALSE(shot.isNull());
  const QImage page = shot.copy(place);
  EXPECT_TRUE(viewer::testing::Near(viewer::testing::MiddleColor(page), Qt::white, 10));
  int dark = 0;
  for (int y = 0; y < page.height() / 3; ++y)
    for (int x = 0; x < page.width() / 2; ++x) dark += qGray(page.pixel(x, y)) < 80;
  EXPECT_GT(dark, 50);

  // The window follows the text view's place when the window is resized.
  window_->resize(900, 700);
  QTest::qWait(300);
  EXPECT_EQ(opening.contents_window()->size(), window_->text_view()->parentWidget()->size());

  // A found page goes back to the text view; "Contents" shows the same viewer again.
  Search(QStringLiteral("barrels"));
  EXPECT_TRUE(window_->text_view()->isVisible());
  EXPECT_FALSE(opening.contents_window()->isVisible());
  window_->RunCommand(kCmdContents);
  EXPECT_FALSE(window_->text_view()->isVisible());
  EXPECT_EQ(ProcessesOf(VISTREL_PATH).size(), 1u);

  // Several databases together have no contents; opening them closes the viewer.
  Open(std::string(viewer::testing::StoredDocuments::kDatabase) + ";" + kDiskDatabase);
  EXPECT_FALSE(opening.contents_shown());
  window_->RunCommand(kCmdContents);
  EXPECT_FALSE(opening.contents_shown());
  EXPECT_TRUE(window_->text_view()->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([] { return ProcessesOf(VISTREL_PATH).empty(); }, 10000));
  EXPECT_TRUE(messages_.empty()) << messages_[0];
}

TEST_F(OpeningTest, WithoutAStartPageTheFolderBrowserShowsTheDatabase) {
  const std::string path = getenv("PATH");
  setenv("PATH", (std::string(FENDREL_BROWSER_FOLDER) + ":" + path).c_str(), 1);
  Open(kDiskDatabase);
  window_->RunCommand(kCmdContents);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(window_->opening().contents_shown());
  std::vector<int> browsers;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(browsers = ProcessesOf(kBrowserPath)).empty(); }, 5000));
  std::ifstream cmdline("/proc/" + std::to_string(browsers[0]) + "/cmdline", std::ios::binary);
  const std::string args(std::istreambuf_iterator<char>(cmdline), {});
  EXPECT_EQ(args.substr(args.find('\0') + 1), std::string(kDiskDatabase) + '\0');
  EXPECT_TRUE(QTest::qWaitFor([] { return WindowTitled("Disk - QELIX Browser") != 0; }, 10000));
  Screenshot(0, "contents-folder-browser");
  EXPECT_TRUE(ProcessesOf(VISTREL_PATH).empty());
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace qelix::app
