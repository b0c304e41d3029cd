// The real window against the real engine host: qelix-install writes the
// registry of a private QELIX_HOME, the creator builds one small database
// from the fixture folder (once for the whole suite: later test processes
// reuse it), and Qt Test drives the window offscreen. Screenshots of the
// window and of every dialog go to the build folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "app/qelix/commands.h"
#include "app/qelix/dialogs.h"
#include "app/qelix/picture_window.h"
#include "app/qelix/main_window.h"
#include "app/qelix/navigator.h"
#include "app/qelix/tests/window_test_support.h"
#include "app/qelix/settings_sheet.h"
#include "app/qelix/text_view.h"
#include "app/qelix/vocabulary_window.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "common/text/text.h"

namespace qelix::app {
namespace {

namespace fs = std::filesystem;
using com::testing::ReadAll;
using com::testing::RunProgram;

void Write(const fs::path& path, const std::string& text, int days_old) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days_old));
}

// A text long enough for several pages, the river on the first and the last.
std::string Chronicle() {
  std::string text = "Valley Chronicle of the Quiet Years Before the Masons Came\n\nThe ferry crossed the river.\n";
  for (int i = 0; i < 600; ++i) text += "Nothing happened on this quiet day in the valley, line " + std::to_string(i) + ".\n";
  text += "At last the masons built a bridge over the river.\n";
  return text;
}

// The stamp that says which programs made the fixture database.
std::string ProgramStamp() {
  std::string stamp = "fixture 2\n";
  for (const char* program : {TORVANED_PATH, CREATOR_PATH, GLOBAL_VOCABULARY}) {
    std::error_code ec;
    stamp += std::to_string(fs::last_write_time(program, ec).time_since_epoch().count()) + "\n";
  }
  return stamp;
}

using testing::Screenshot;
using testing::Until;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary is not built (target vocab_data)";
      return;
    }
    root_ = fs::path(SCREENSHOT_DIR).parent_path() / "fixture";
    fs::create_directories(root_);
    // One fixture for every test process: made under a lock, kept while
    // the programs that made it are unchanged.
    const int lock = open((root_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    const fs::path stamp = root_ / "ready";
    setenv("QELIX_HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    if (ReadAll(stamp) != ProgramStamp()) MakeFixture();
    if (ReadAll(stamp) != ProgramStamp()) setup_error_ = "the fixture database could not be made: see " + (root_ / "log").string();
    flock(lock, LOCK_UN);
    close(lock);
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds", registry::Value::Dword(3));
  }

  static void MakeFixture() {
    for (const char* sub : {"home", "run", "docs"}) fs::remove_all(root_ / sub);
    com::testing::UsePrivateRuntime(root_);
    const fs::path docs = root_ / "docs";
    Write(docs / "english/boats.txt",
          "River Boats and the People Who Worked on Them Long Ago\n\nThe boatmen went down the river with their "
          "children every autumn. Going home was slow; the summer had gone.\n",
          30);
    Write(docs / "english/garden.txt",
          "Notes on a Small Garden Behind the House at the Edge of Town\n\nThe gardener waters the beds each "
          "morning near the river bank.\n",
          20);
    Write(docs / "english/chronicle.txt", Chronicle(), 10);
    Write(docs / "russian/reka.txt",
          "Города на реке и люди, что жили на её берегах в старину\n\nКаждую осень лодки шли вниз по реке. "
          "Над рекой пели песни, и берега реки зеленели. Эта река широка.\n",
          5);
    // The output of the step that failed stays in log/.
    const fs::path log = root_ / "log";
    fs::create_directories(log);
    if (RunProgram({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary", GLOBAL_VOCABULARY, "--creator",
             CREATOR_PATH, "--engine-host", TORVANED_PATH},
            log).status != 0)
      return;
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds", registry::Value::Dword(3));
    for (const auto& [name, folder] : {std::pair{"Docs", docs / "english"}, std::pair{"Russian", docs / "russian"}}) {
      if (RunProgram({CREATOR_PATH, "create", "--name", name, "--sources", folder.string(), "--extensions", "txt"}, log).status != 0)
        return;
    }
    std::ofstream(root_ / "ready") << ProgramStamp();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    // Each test starts from the defaults: no stored view settings, no history.
    registry::Update(registry::Hive::kCurrentUser, [](registry::HiveData& hive) {
      for (const char* name : {"ViewFlags", "TextMarkColor", "SearchDist", "TextViewFont"}) hive.Delete(kSettingsKey, name);
      return true;
    });
    fs::remove(root_ / "home/searches.txt");
    window_ = std::make_unique<MainWindow>();
    window_->show_message = [this](const QString& text) { messages_.push_back(text); };
    ASSERT_TRUE(window_->Initialise()) << (messages_.empty() ? "" : messages_[0].toStdString());
    ASSERT_TRUE(window_->Connect()) << (messages_.empty() ? "" : messages_[0].toStdString());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
  }

  // Opens the named catalogue entries together.
  void Open(const char* names) {
    std::vector<int> entries;
    for (const QString& name : QString::fromUtf8(names).split(';')) {
      entries.push_back(window_->session().FindEntry(name.toStdString()));
      ASSERT_GE(entries.back(), 0) << name.toStdString();
    }
    ASSERT_TRUE(window_->OpenEntries(entries)) << names;
  }

  // Types the request and presses Enter; waits for the navigator.
  void Search(const QString& request) {
    window_->query_edit()->setFocus();
    window_->query_edit()->setText(request);
    QTest::keyClick(window_->query_edit(), Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return !window_->navigator()->filling(); }));
    QCoreApplication::processEvents();
  }

  // The words the view shows bold in the mark colour, lower-cased.
  std::set<QString> MarkedWords() {
    std::set<QString> words;
    QTextDocument* doc = window_->text_view()->editor()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().fontWeight() == QFont::Bold && f.charFormat().foreground().color() == QColor(Qt::red))
          words.insert(f.text().toLower());
      }
    }
    return words;
  }

  // Runs `id` while the next dialog it opens is grabbed and then closed.
  void GrabDialog(int id, const std::string& name, const std::function<void(QDialog*)>& inspect = {}) {
    bool seen = false;
    window_->on_dialog = [&](QDialog* dialog) {
      seen = true;
      QTimer::singleShot(0, dialog, [&, dialog] {
        QTest::qWaitForWindowExposed(dialog);
        QCoreApplication::processEvents();
        if (inspect) inspect(dialog);
        Screenshot(dialog, name);
        dialog->reject();
      });
    };
    window_->RunCommand(id);
    window_->on_dialog = nullptr;
    EXPECT_TRUE(seen) << name;
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<QString> messages_;
  static inline fs::path root_;
  static inline std::string skip_, setup_error_;
};

}  // namespace
}  // namespace qelix::app
