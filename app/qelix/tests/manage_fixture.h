// The real window against the real engine host for the database
// management tests: every test gets a private QELIX_HOME with two small
// databases the real creator made ("Docs" of two files, "Other" of one),
// and the helpers that answer the window's questions and dialogs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/qelix/commands.h"
#include "app/qelix/database_commands.h"
#include "app/qelix/database_info_dialog.h"
#include "app/qelix/main_window.h"
#include "app/qelix/open_list_dialog.h"
#include "app/qelix/export_page.h"
#include "app/qelix/service_sheet.h"
#include "app/qelix/tests/window_test_support.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"

namespace qelix::app {
namespace {

namespace fs = std::filesystem;

// The file texts of the "Docs" database, kept as constants so tests can search for their words.
const std::string kBoats = "River boats went down the river every autumn.\n";
const std::string kGarden = "The gardener waters the beds near the river bank.\n";

// Creates the missing parent folders. Binary mode writes the text without newline translation,
// replacing any earlier file content.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using testing::Screenshot;
using testing::Until;

// Each test starts from a fresh private runtime root holding its installation, its documents, a
// log folder and two databases made by the creator.
class ManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GLOBAL_VOCABULARY)) GTEST_SKIP() << "the global vocabulary is not built (target vocab_data)";
    // A short root: the servers' socket paths live under it.
    static int counter = 0;
    root_ = fs::path("/tmp") / ("qxm." + std::to_string(getpid()) + "." + std::to_string(++counter));
    com::testing::UsePrivateRuntime(root_);
    docs_ = root_ / "docs";
    Write(docs_ / "english/boats.txt", kBoats);
    Write(docs_ / "english/garden.txt", kGarden);
    Write(docs_ / "other/house.txt", "The old house by the river has a red door.\n");
    const fs::path log = root_ / "log";
    fs::create_directories(log);
    // The install program must exit with status 0, with its output going to the log folder, before
    // any database can be made.
    ASSERT_EQ(com::testing::RunProgram({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary",
                                        GLOBAL_VOCABULARY, "--creator", CREATOR_PATH, "--engine-host", TORVANED_PATH},
                                       log)
                  .status,
              0);
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds", registry::Value::Dword(3));
    // Each database is made from one folder and from ".txt" files only, giving "Docs" two
    // documents and "Other" one.
    for (const auto& [name, folder] : {std::pair{"Docs", docs_ / "english"}, std::pair{"Other", docs_ / "other"}}) {
      const auto made = com::testing::RunProgram(
          {CREATOR_PATH, "create", "--name", name, "--sources", folder.string(), "--extensions", "txt"}, log);
      ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    window_ = std::make_unique<MainWindow>();
    // Messages are collected instead of shown, so tests can assert on their exact text.
    window_->show_message = [this](const QString& text) { messages_.push_back(text); };
    // Initialise must succeed before Connect, and both before the window is shown.
    ASSERT_TRUE(window_->Initialise());
    ASSERT_TRUE(window_->Connect());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    // On failure the root is kept, so its logs and databases can be inspected.
    if (!HasFailure()) fs::remove_all(root_);
  }

  Session& session() { return window_->session(); }
  DatabaseCommands& commands() { return window_->database_commands(); }

  void Open(const std::string& name) {
    const int entry = session().FindEntry(name);
    ASSERT_GE(entry, 0) << name;
    ASSERT_TRUE(window_->OpenEntries({entry}));
  }

  // Runs `id`; the first dialog it opens is handed to `inspect` once
  // shown, and closed after it unless `inspect` closed it.
  void WithDialog(int id, const std::function<void(QDialog*)>& inspect) {
    bool seen = false;
    // The deferred lambda captures seen and inspect by reference, so it must run before WithDialog
    // returns, while RunCommand is still handling the dialog. Only the first dialog is handed on.
    window_->on_dialog = [&](QDialog* dialog) {
      if (seen) return;
      seen = true;
      window_->on_dialog = nullptr;
      QTimer::singleShot(0, dialog, [&, dialog] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::processEvents();
        inspect(dialog);
        // The dialog is closed only when inspect left it open.
        if (dialog->isVisible()) dialog->reject();
      });
    };
    window_->RunCommand(id);
    window_->on_dialog = nullptr;
    EXPECT_TRUE(seen) << id;
  }

  // Answers the questions the window asks from now on, in turn.
  void Answer(std::vector<bool> answers) {
    answers_ = std::move(answers);
    window_->on_dialog = [this](QDialog* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (!box) return;
      questions_.push_back(box->text());
      // A missing answer counts as No.
      const bool yes = !answers_.empty() && answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      // The click is deferred until the message box's own event loop is running.
      QTimer::singleShot(0, box, [box, yes] { box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click(); });
    };
  }

  // The found documents of `request` in the database `name`.
  uint32_t FoundIn(const std::string& name, const std::string& request) {
    // Uses a separate connection opened by database name rather than the window's session, and
    // counts a failed open or search as 0.
    std::unique_ptr<engine::Connection> c;
    if (!session().client()->Open(name, &c).ok()) return 0;
    engine::FoundSet found;
    if (!c->Search(request, engine::find::Flags(5, false, false, false), &found).ok()) return 0;
    // found_records is the number of found documents, not pages.
    return found.found_records;
  }

  fs::path root_, docs_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> messages_, questions_;
  std::vector<bool> answers_;
};

}  // namespace
}  // namespace qelix::app
