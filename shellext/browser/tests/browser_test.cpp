// The browser view on the offscreen platform over the real engine host:
// the top lists the catalogue; a folder shows sizes ("0.5 Кб", "2 Кб"),
// type names and sorts by header clicks (folders last when descending);
// paste, create folder, delete, extract and open act on the engine and
// show the messages on failure; "store in database" stores full paths.
// Screenshots of the view, its context menu and the chooser are saved
// under the build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "shellext/browser/browser_window.h"
#include "shellext/browser/dialogs.h"
#include "shellext/browser/store_window.h"
#include "shellext/stored/tests/engine_fixture.h"

namespace qelix::fendrel {
namespace {

using testing::Bytes;
using testing::ReadAll;
using testing::WriteFile;
namespace fs = std::filesystem;

// Grabs the widget as rendered and fails the test if the image is empty or can't be written under
// SCREENSHOT_DIR.
void Save(QWidget& widget, const QString& name) {
  QDir().mkpath(SCREENSHOT_DIR);
  const QImage shot = widget.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/") + name + ".png")) << name.toStdString();
}

// Answers the next modal window: keeps its text (a message box's, or the
// window's title) and closes it with `button` (a message box) or accept().
class NextModal {
 public:
  // Must be built before the call that opens the modal window: that call blocks in exec(), and
  // this timer fires inside the modal's event loop.
  explicit NextModal(QMessageBox::StandardButton button = QMessageBox::Ok, QString screenshot = {}) {
    QObject::connect(&timer_, &QTimer::timeout, [this, button, screenshot] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      // The timer stops at the first modal window it finds, so each NextModal answers exactly one
      // window.
      timer_.stop();
      if (!screenshot.isEmpty()) Save(*modal, screenshot);
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        text_ = box->text();
        // The chosen button is clicked like a user click, so the code under test gets that button
        // as its answer.
        box->button(button)->click();
      } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        text_ = dialog->windowTitle();
        dialog->accept();
      }
    });
    // The window is looked for every 5 ms; the tests put each NextModal in its own block so the
    // timer dies before any later modal window opens.
    timer_.start(5);
  }
  QString text() const { return text_; }

 private:
  QTimer timer_;
  QString text_;
};

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This must be set before the QApplication exists so the platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fendrel_browser_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the process: destroying it among the exit handlers crashes.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  // Each test gets a fresh "Docs" and "Empty". Storing "C:/Reports/a.doc" gives Docs a top folder
  // "C:" holding "Reports", so Docs' top has three folders and four files.
  void SetUp() override {
    ASSERT_TRUE(host_.registered());
    docs_ = &host_.Create("Docs");
    host_.Create("Empty");
    docs_->StoreFile("small.txt", 2, Bytes(std::string(500, 's')));
    docs_->StoreFile("medium.txt", 2, Bytes(std::string(3000, 'm')));
    docs_->StoreFile("report.pdf", 2, Bytes(std::string(70000, 'p')));
    docs_->StoreFile("Notes.txt", 2, Bytes(std::string(20, 'n')));
    docs_->MakeFolder("archive");
    docs_->MakeFolder("Projects");
    docs_->StoreFile("C:/Reports/a.doc", 2, Bytes("drive"));
    databases_ = std::make_unique<Databases>();
    window_ = std::make_unique<BrowserWindow>(*databases_);
    window_->resize(640, 360);
    window_->show();
  }

  void TearDown() override {
    // The window goes before databases_ because it holds a reference to it, and both go before
    // host_.Finish checks the engine.
    window_.reset();
    databases_.reset();
    std::string why;
    EXPECT_TRUE(host_.Finish(&why)) << why;
  }

  // Reads the display text of every row in the model's current order, so a sort shows up directly
  // in the result.
  std::vector<QString> Column(int column) const {
    std::vector<QString> texts;
    StoredModel* model = window_->model();
    for (int row = 0; row < model->rowCount(); ++row) texts.push_back(model->index(row, column).data().toString());
    return texts;
  }

  void ClickHeader(int section) {
    QHeaderView* header = window_->view()->header();
    // The click lands 10 px inside the section at half the header's height, which is enough to hit
    // a section and sort by it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
  }

  testing::EngineHost host_{"qxbrowser"};
  engine::Connection* docs_ = nullptr;
  std::unique_ptr<Databases> databases_;
  std::unique_ptr<BrowserWindow> window_;
};

TEST_F(BrowserTest, TopListsTheDatabasesAndAFolderSortsByHeaderClicks) {
  window_->ShowFolder({});
  // The top lists the catalogue's databases sorted by name.
  EXPECT_EQ(Column(StoredModel::kName), (std::vector<QString>{"Docs", "Empty"}));
  Save(*window_, "browser-top");

  // Ignoring case, "archive" < "c:" < "projects", and the files follow in the same way.
  window_->ShowFolder(*ParseItemPath("Docs"));
  // Folders first, then files, by name ignoring case.
  EXPECT_EQ(Column(StoredModel::kName),
            (std::vector<QString>{"archive", "C:", "Projects", "medium.txt", "Notes.txt", "report.pdf", "small.txt"}));
  const int small = window_->RowNamed("small.txt"), medium = window_->RowNamed("medium.txt");
  EXPECT_EQ(Column(StoredModel::kSize)[small], QStringLiteral("0.5 Кб"));
  EXPECT_EQ(Column(StoredModel::kSize)[medium], QStringLiteral("2 Кб"));
  EXPECT_EQ(Column(StoredModel::kSize)[window_->RowNamed("archive")], QString());
  EXPECT_EQ(Column(StoredModel::kType)[window_->RowNamed("archive")], QStringLiteral("Folder"));
  EXPECT_EQ(Column(StoredModel::kType)[window_->RowNamed("report.pdf")], QStringLiteral("PDF document"));
  EXPECT_EQ(window_->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Размер"));

  // The first click on Размер sorts ascending: the files go 20 < 500 < 3000 < 70000 bytes.
  ClickHeader(StoredModel::kSize);
  EXPECT_EQ(window_->model()->sorted_order(), Qt::AscendingOrder);
  EXPECT_EQ(Column(StoredModel::kName),
            (std::vector<QString>{"archive", "C:", "Projects", "Notes.txt", "small.txt", "medium.txt", "report.pdf"}));
  // A second click on the same column reverses the order.
  ClickHeader(StoredModel::kSize);
  EXPECT_EQ(window_->model()->sorted_column(), StoredModel::kSize);
  EXPECT_EQ(window_->model()->sorted_order(), Qt::DescendingOrder);
  // Descending reverses everything: the files go from largest to smallest, then the folders come
  // in reverse name order.
  EXPECT_EQ(Column(StoredModel::kName),
            (std::vector<QString>{"report.pdf", "medium.txt", "small.txt", "Notes.txt", "Projects", "C:", "archive"}));
  Save(*window_, "browser-docs-by-size-descending");

  // Activating a folder opens it in place.
  window_->Open(window_->RowNamed("C:"));
  EXPECT_EQ(window_->folder().Text(), "Docs/C:");
  EXPECT_EQ(Column(StoredModel::kName), (std::vector<QString>{"Reports"}));
}

TEST_F(BrowserTest, ContextMenuEnablesWhatApplies) {
  window_->ShowFolder(*ParseItemPath("Docs"));
  auto enabled = [](QMenu& menu) {
    std::vector<QString> names;
    for (QAction* a : menu.actions()) {
      if (a->isEnabled() && !a->isSeparator()) names.push_back(a->text());
    }
    return names;
  };
  // With an empty clipboard, on a file, Paste and Create Folder are disabled.
  QApplication::clipboard()->clear();
  std::unique_ptr<QMenu> file = window_->ContextMenu(window_->RowNamed("report.pdf"));
  EXPECT_EQ(enabled(*file), (std::vector<QString>{"Open", "Extract", "Extract To ...", "&Delete", "P&roperties"}));
  auto* urls = new QMimeData;
  urls->setUrls({QUrl::fromLocalFile("/etc/hostname")});
  // The clipboard takes ownership of the mime data, so urls is not deleted here.
  QApplication::clipboard()->setMimeData(urls);
  // With file URLs on the clipboard, a folder row also enables Paste and Create Folder.
  std::unique_ptr<QMenu> folder = window_->ContextMenu(window_->RowNamed("archive"));
  EXPECT_EQ(enabled(*folder), (std::vector<QString>{"Open", "Extract", "Extract To ...", "&Paste", "Create Folder",
                                                    "&Delete", "P&roperties"}));
  // The menu is popped up and events are run so the grab shows it laid out.
  folder->popup(window_->mapToGlobal(QPoint(200, 120)));
  QApplication::processEvents();
  Save(*folder, "browser-context-menu");
  folder->close();
  {
    // The properties window is a QDialog, not a message box, so NextModal keeps its title and
    // accepts it.
    NextModal properties(QMessageBox::Ok, "browser-properties");
    window_->Properties(window_->RowNamed("report.pdf"));
    EXPECT_EQ(properties.text(), "QELIX Source Properties");
  }
  AddFilesDialog adding;
  adding.show();
  adding.Showing(QStringLiteral("/home/anna/отчёт за год.doc"));
  Save(adding, "browser-adding-files");
  window_->ShowFolder({});
  std::unique_ptr<QMenu> database = window_->ContextMenu(window_->RowNamed("Docs"));
  // A database row has no Extract and no Delete.
  EXPECT_EQ(enabled(*database),
            (std::vector<QString>{"Open", "Extract To ...", "&Paste", "Create Folder", "P&roperties"}));
  // The clipboard is shared by the process, so it is emptied for the later tests.
  QApplication::clipboard()->clear();
}

TEST_F(BrowserTest, PasteAddsAFolderWithItsFilesUnderTheFolder) {
  const fs::path pasted = host_.root() / "letters";
  WriteFile(pasted / "one.txt", "first letter");
  WriteFile(pasted / "two.txt", "second letter");
  auto* urls = new QMimeData;
  // A folder URL is pasted; its files must be stored under the folder's own name.
  urls->setUrls({QUrl::fromLocalFile(QString::fromStdString(pasted.string()))});
  QApplication::clipboard()->setMimeData(urls);

  window_->ShowFolder(*ParseItemPath("Docs"));
  // Through the menu of the folder "archive".
  std::unique_ptr<QMenu> menu = window_->ContextMenu(window_->RowNamed("archive"));
  QAction* paste = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "&Paste") paste = a;
  }
  ASSERT_TRUE(paste && paste->isEnabled());
  // Triggering the menu action runs Paste with the row of "archive", so the files go inside that
  // folder.
  paste->trigger();
  std::vector<uint8_t> block;
  ASSERT_TRUE(docs_->FetchFile("archive/letters/one.txt", &block).ok());
  EXPECT_EQ(block[0], 0u);  // block flags 0
  // The stored content begins at offset 8 of the fetched block.
  EXPECT_EQ(std::string(block.begin() + 8, block.end()), "first letter");
  ASSERT_TRUE(docs_->FetchFile("archive/letters/two.txt", &block).ok());
  QApplication::clipboard()->clear();

  // Opening "archive" shows only "letters", so the paste went into that folder and not into Docs'
  // top.
  window_->Open(window_->RowNamed("archive"));
  EXPECT_EQ(Column(StoredModel::kName), (std::vector<QString>{"letters"}));
}

TEST_F(BrowserTest, RefusalsShowTheirMessagesAndLeaveTheView) {
  window_->ShowFolder(*ParseItemPath("Docs"));
  // Deleted by someone else since the view was filled: the engine refuses.
  ASSERT_TRUE(docs_->DeleteFile("medium.txt").ok());
  ASSERT_TRUE(docs_->DeleteFile("report.pdf").ok());
  {
    NextModal message;
    EXPECT_FALSE(window_->Delete(window_->RowNamed("medium.txt")));
    EXPECT_EQ(message.text(), "Error deleting file!");
  }
  // A failure leaves the view as it was, so the row of medium.txt is still there.
  EXPECT_NE(window_->RowNamed("medium.txt"), -1);
  {
    NextModal message;
    EXPECT_FALSE(window_->ExtractTo(window_->RowNamed("report.pdf"), QString::fromStdString(host_.root().string())));
    EXPECT_EQ(message.text(), "Error Extracting item");
  }
  // The failed extraction creates no file in the target folder.
  EXPECT_FALSE(fs::exists(host_.root() / "report.pdf"));
  EXPECT_TRUE(window_->Delete(window_->RowNamed("small.txt")));
  EXPECT_EQ(window_->RowNamed("small.txt"), -1);
  // After a successful delete the view is read again, which also drops medium.txt, deleted earlier
  // behind the view.
  EXPECT_EQ(window_->RowNamed("medium.txt"), -1);

  {
    NextModal message;
    // Row -1 means the view's folder; the engine refuses the name "a/b", and the message is shown.
    EXPECT_FALSE(window_->CreateFolder(-1, "a/b"));
    EXPECT_EQ(message.text(), "Can't create folder!");
  }
  // Given the row of a folder, the new folder goes inside it, as the listing of Projects confirms.
  EXPECT_TRUE(window_->CreateFolder(window_->RowNamed("Projects"), "2024"));
  std::vector<engine::StoredEntry> entries;
  ASSERT_TRUE(docs_->ListFolder("Projects", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "2024");
}

TEST_F(BrowserTest, ExtractWritesBackAfterAskingAndOpenHandsAPrivateCopyToXdgOpen) {
  // A file stored under its full path goes back there.
  const fs::path origin = host_.root() / "origin" / "memo.txt";
  docs_->StoreFile(origin.string(), 1, Bytes("stored memo"));
  ItemPath folder = *ParseItemPath("Docs");
  // relative_path drops the leading "/", so each folder of the original path becomes one more
  // level below Docs.
  for (const auto& part : origin.parent_path().relative_path()) folder = folder.Child(part.string());
  window_->ShowFolder(folder);
  const int memo = window_->RowNamed("memo.txt");
  ASSERT_NE(memo, -1);
  // The first extraction finds no file there, so it writes without asking.
  ASSERT_TRUE(window_->Extract(memo));
  EXPECT_EQ(ReadAll(origin), "stored memo");
  WriteFile(origin, "changed here");
  {
    // Answering No keeps the changed file, yet Extract still reports success.
    NextModal question(QMessageBox::No);
    EXPECT_TRUE(window_->Extract(memo));
    EXPECT_NE(question.text().indexOf("already exists"), -1);
  }
  EXPECT_EQ(ReadAll(origin), "changed here");
  {
    // Answering Yes replaces the file with the stored content.
    NextModal question(QMessageBox::Yes);
    EXPECT_TRUE(window_->Extract(memo));
  }
  EXPECT_EQ(ReadAll(origin), "stored memo");

  // Open: xdg-open (here a script that notes its argument) gets a private copy.
  const fs::path bin = host_.root() / "bin";
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (host_.root() / "opened").string() + "\"\n");
  // owner_all makes the script executable for the owner.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  // Putting bin first in PATH makes Open run this script and not the system's xdg-open.
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  window_->Open(memo);
  // The script runs outside the test's control, so the test polls for up to 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && !fs::exists(host_.root() / "opened"); ++i) QTest::qWait(10);
  setenv("PATH", path.c_str(), 1);
  const fs::path copy = ReadAll(host_.root() / "opened");
  EXPECT_EQ(copy.filename(), "memo.txt");
  EXPECT_EQ(ReadAll(copy), "stored memo");
  struct stat st{};
  // The copy lies one folder below the private temporary folder, so the check reads the mode of
  // its grandparent.
  ASSERT_EQ(stat(copy.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BrowserTest, StoreInDatabaseAsksForTheDatabaseAndStoresFullPaths) {
  const fs::path src = host_.root() / "to-store";
  WriteFile(src / "x.txt", "x");
  WriteFile(src / "y/z.txt", "z");
  // The chooser lists the catalogue; accepting takes the first, "Docs".
  NextModal chooser(QMessageBox::Ok, "store-chooser");
  // An empty database name makes StoreWithWindow ask first; 0 means nothing was skipped or
  // cancelled.
  EXPECT_EQ(StoreWithWindow(*databases_, {}, {src.string()}), 0);
  EXPECT_EQ(chooser.text(), "Store in database");
  std::vector<uint8_t> block;
  // The file is found under its full path, nested folder included, so the folder was walked
  // recursively.
  ASSERT_TRUE(docs_->FetchFile((src / "y/z.txt").string(), &block).ok());
  EXPECT_EQ(block[0], 1u);  // block flags 1
}

TEST(BrowseCommandTest, FendrelBrowseRunsTheBrowserProgram) {
  // Bad usage is answered by fendrel-browser itself: the command reached it.
  const fs::path scratch = fs::temp_directory_path() / ("qxbrowse." + std::to_string(getpid()));
  fs::create_directories(scratch);
  const testing::Outcome run = testing::RunProgram({FENDREL_PATH, "browse", "Docs", "extra"}, scratch, 60);
  fs::remove_all(scratch);
  // fendrel-browser rejects more than one argument with status 2 and the usage text, so the status
  // shows that browse ran it.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: fendrel-browser"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qelix::fendrel
