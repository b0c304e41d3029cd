// Database management from the real window: the information dialog, the
// "Open" list with "Trash", and the "Service" sheet's import, merge and
// export, against the real engine host and databases the real creator
// made. Every test gets a private QELIX_HOME with two small databases
// ("Docs" of two files, "Other" of one). Screenshots go to the build folder.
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

const std::string kBoats = "River boats went down the river every autumn.\n";
const std::string kGarden = "The gardener waters the beds near the river bank.\n";

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using testing::Screenshot;
using testing::Until;

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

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
    ASSERT_EQ(com::testing::RunProgram({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary",
                                        GLOBAL_VOCABULARY, "--creator", CREATOR_PATH, "--engine-host", TORVANED_PATH},
                                       log)
                  .status,
              0);
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds", registry::Value::Dword(3));
    for (const auto& [name, folder] : {std::pair{"Docs", docs_ / "english"}, std::pair{"Other", docs_ / "other"}}) {
      const auto made = com::testing::RunProgram(
          {CREATOR_PATH, "create", "--name", name, "--sources", folder.string(), "--extensions", "txt"}, log);
      ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    window_ = std::make_unique<MainWindow>();
    window_->show_message = [this](const QString& text) { messages_.push_back(text); };
    ASSERT_TRUE(window_->Initialise());
    ASSERT_TRUE(window_->Connect());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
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
    window_->on_dialog = [&](QDialog* dialog) {
      if (seen) return;
      seen = true;
      window_->on_dialog = nullptr;
      QTimer::singleShot(0, dialog, [&, dialog] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::processEvents();
        inspect(dialog);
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
      const bool yes = !answers_.empty() && answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      QTimer::singleShot(0, box, [box, yes] { box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click(); });
    };
  }

  // The found documents of `request` in the database `name`.
  uint32_t FoundIn(const std::string& name, const std::string& request) {
    std::unique_ptr<engine::Connection> c;
    if (!session().client()->Open(name, &c).ok()) return 0;
    engine::FoundSet found;
    if (!c->Search(request, engine::find::Flags(5, false, false, false), &found).ok()) return 0;
    return found.found_records;
  }

  fs::path root_, docs_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> messages_, questions_;
  std::vector<bool> answers_;
};

TEST_F(ManageTest, InformationShowsTheOpenDatabase) {
  window_->RunCommand(kCmdInfo);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("There is no selected database"));

  Open("Docs");
  WithDialog(kCmdInfo, [&](QDialog* d) {
    auto* info = qobject_cast<DatabaseInfoDialog*>(d);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Database information"));
    EXPECT_EQ(info->Line("name"), QStringLiteral("Docs"));
    EXPECT_EQ(info->Line("path").toStdString(), (docs_ / "english").string());
    EXPECT_EQ(info->Line("documents"), QStringLiteral("2"));
    // The real pages the engine counts for the two short records.
    EXPECT_EQ(info->Line("pages"), QStringLiteral("4"));
    char size[32];
    std::snprintf(size, sizeof size, "%.1f Kb", (kBoats.size() + kGarden.size()) / 1024.0);
    EXPECT_EQ(info->Line("documents_size").toStdString(), size);
    EXPECT_EQ(info->Line("pictures"), QStringLiteral("0"));
    EXPECT_EQ(info->Line("pictures_size"), QStringLiteral("0.0 Kb"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] (Kb|Mb)$")).match(info->Line("index_size")).hasMatch())
        << info->Line("index_size").toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] sec$")).match(info->Line("creation_time")).hasMatch())
        << info->Line("creation_time").toStdString();
    // Today, in local time.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_TRUE(info->Line("last_update").startsWith(today)) << info->Line("last_update").toStdString();
    Screenshot(info, "database-information");

    // "by type": the text type counts both documents, the others none.
    QDialog* list = info->MakeByTypeList();
    list->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
    auto* tree = list->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    int counted = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) counted += tree->topLevelItem(i)->text(1).toInt();
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Количество"));
    Screenshot(list, "database-information-by-type");
    delete list;
  });
}

TEST_F(ManageTest, TrashDeletesTheChosenDatabaseAfterTheQuestion) {
  Open("Docs");
  const fs::path base = session().catalogue()[session().FindEntry("Docs")].base_path;
  ASSERT_TRUE(fs::exists(base));
  registry::SetValue(registry::Hive::kCurrentUser, SavedResultsKey("Docs"), "A", registry::Value::Binary("x"));

  std::vector<QString> asked;
  WithDialog(kCmdOpen, [&](QDialog* d) {
    auto* open = qobject_cast<OpenListDialog*>(d);
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->list()->topLevelItemCount(), 2);
    EXPECT_EQ(open->list()->currentItem()->text(0), QStringLiteral("Docs"));
    EXPECT_TRUE(open->description()->text().startsWith(
        QString::fromStdString("Database Docs created by files from\n" + (docs_ / "english").string() + "\nSize ")))
        << open->description()->text().toStdString();
    Screenshot(open, "open-list");
    // No keeps the row; Yes deletes the database.
    Answer({false});
    open->trash()->click();
    ASSERT_EQ(open->list()->topLevelItemCount(), 2);
    Answer({true});
    open->trash()->click();
    ASSERT_EQ(open->list()->topLevelItemCount(), 1);
    EXPECT_EQ(open->list()->topLevelItem(0)->text(0), QStringLiteral("Other"));
    asked = questions_;
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], QStringLiteral("Are you sure want to delete database Docs?"));
  EXPECT_TRUE(messages_.empty()) << messages_[0].toStdString();
  EXPECT_FALSE(session().open());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Qelix"));
  EXPECT_LT(session().FindEntry("Docs"), 0);
  EXPECT_GE(session().FindEntry("Other"), 0);
  EXPECT_FALSE(fs::exists(base));
  EXPECT_FALSE(fs::exists(fs::path(base).replace_extension(".dbp")));
  EXPECT_FALSE(registry::GetValue(registry::Hive::kCurrentUser, SavedResultsKey("Docs"), "A").has_value());
  std::vector<std::string> names;
  ASSERT_TRUE(session().client()->Catalogue(&names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"Other"});
}

TEST_F(ManageTest, MergeChecksNamesBeforeTheCreatorStarts) {
  struct Case {
    MergeRequest request;
    const char* message;
  } cases[] = {
      {{"Docs", "docs", "Both", true, false}, "Sources for database merging must be different!"},
      {{"Docs", "Nowhere", "Both", true, false}, "Error open sources or target for merging! Check database names."},
      {{"Docs", "Other", "", true, false}, "Enter correct database name!"},
      {{"Docs", "Other", "Bo;th", true, false}, "Enter correct database name!"},
      {{"Docs", "Other", "a/b", true, false}, "Enter correct database name!"},
      {{"Docs", "Other", "OTHER", true, false}, "Database with this name is already exists!"},
      {{"Docs", "Other", "Nowhere", false, false}, "Error open sources or target for merging! Check database names."},
  };
  for (const Case& c : cases) {
    messages_.clear();
    EXPECT_FALSE(commands().Merge(c.request)) << c.request.target;
    ASSERT_EQ(messages_.size(), 1u) << c.request.target;
    EXPECT_EQ(messages_[0], QString::fromUtf8(c.message)) << c.request.target;
  }

  // The same refusal through the sheet, which then reopens on its merge page.
  messages_.clear();
  WithDialog(kCmdManage, [&](QDialog* d) {
    auto* sheet = qobject_cast<ServiceSheet*>(d);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Service"));
    for (const auto& [page, name] : {std::pair{ServiceSheet::kImport, "import"}, std::pair{ServiceSheet::kExport, "export"},
                                     std::pair{ServiceSheet::kMerge, "merge"}}) {
      sheet->tabs()->setCurrentIndex(page);
      QCoreApplication::processEvents();
      Screenshot(sheet, std::string("service-") + name);
    }
    sheet->source1()->setCurrentText(QStringLiteral("Docs"));
    sheet->source2()->setCurrentText(QStringLiteral("Docs"));
    sheet->new_name()->setText(QStringLiteral("Both"));
    sheet->accept();
  });
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("Sources for database merging must be different!"));
  WithDialog(kCmdManage, [&](QDialog* d) {
    EXPECT_EQ(static_cast<ServiceSheet*>(d)->page(), ServiceSheet::kMerge);
  });
}

TEST_F(ManageTest, MergeRunsInTheCreatorAndSelectsTheTarget) {
  Open("Docs");
  QString shown;
  window_->on_dialog = [&](QDialog* d) {
    if (auto* info = qobject_cast<DatabaseInfoDialog*>(d)) {
      shown = info->Line("name") + "/" + info->Line("documents");
      QTimer::singleShot(0, d, &QDialog::reject);
    }
  };
  ASSERT_TRUE(commands().Merge({"Docs", "Other", "Both", true, false}));
  EXPECT_FALSE(session().open());
  ASSERT_TRUE(Until([&] { return !shown.isEmpty(); }, 60000)) << (messages_.empty() ? "" : messages_[0].toStdString());
  EXPECT_EQ(shown, QStringLiteral("Both/3"));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Both"});
  EXPECT_EQ(MergeTargetPath(window_->settings().database_path, "Both"),
            session().catalogue()[session().current()].base_path);
  EXPECT_EQ(FoundIn("Both", "river"), 3u);
  // The sources stay.
  EXPECT_GE(session().FindEntry("Docs"), 0);
  EXPECT_GE(session().FindEntry("Other"), 0);
}

TEST_F(ManageTest, ExportedDatabaseImportsAndFindsTheSame) {
  Open("Docs");
  // Another connection on the database: export asks before ending it.
  std::unique_ptr<engine::Connection> other;
  ASSERT_TRUE(session().client()->Open("Docs", &other).ok());
  const fs::path target = root_ / "export";
  Answer({true});
  ASSERT_TRUE(commands().Export("Docs", target.string(), false)) << messages_.at(0).toStdString();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], QStringLiteral("All connections to the database will be terminated in order to continue "
                                          "the operation. Do you want to continue?"));
  EXPECT_FALSE(session().open());
  // The database's files and nothing else: the main file, its index,
  // attached data and page pointers, and the companions the engine derives.
  const std::set<std::string> files = FileNames(target);
  for (const char* name : {"Docs.kvr", "Docs.ss", "Docs.mds", "Docs.dbp"}) EXPECT_TRUE(files.count(name)) << name;
  for (const std::string& name : files) {
    EXPECT_TRUE(name.starts_with("Docs.")) << name;
    EXPECT_TRUE(fs::is_regular_file(target / name)) << name;
  }
  const uint32_t in_docs = FoundIn("Docs", "river");
  ASSERT_EQ(in_docs, 2u);

  // A file the catalogue holds, and a name it holds, are refused.
  const std::string base = session().catalogue()[session().FindEntry("Docs")].base_path;
  EXPECT_FALSE(commands().Import(base, "Again", ""));
  EXPECT_EQ(messages_.back(), QStringLiteral("Database with this file is alredy exists and called 'Docs'."));
  EXPECT_FALSE(commands().Import((target / "Docs.kvr").string(), "docs", ""));
  EXPECT_EQ(messages_.back(), QStringLiteral("Database with this name is already exists!"));
  messages_.clear();

  const std::string sources = (docs_ / "english").string();
  ASSERT_TRUE(commands().Import((target / "Docs.kvr").string(), "Copy", sources))
      << messages_.at(0).toStdString();
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Copy"});
  EXPECT_EQ(FoundIn("Copy", "river"), in_docs);
  EXPECT_EQ(FoundIn("Copy", "gardener"), FoundIn("Docs", "gardener"));
  com::Variant path;
  ASSERT_TRUE(session().client()->ValueByName("Copy", "CrPath", &path).ok());
  EXPECT_EQ(path.IsString() ? path.str() : "", sources);

  // With sources: a folder per source.
  const fs::path with_sources = root_ / "export-sources";
  ASSERT_TRUE(commands().Export("Other", with_sources.string(), true));
  EXPECT_TRUE(fs::exists(with_sources / "Other.kvr"));
  EXPECT_EQ(FileNames(with_sources / "Src1"), std::set<std::string>{"house.txt"});
}

// The sheet's last page: without a result it says so; with one it writes
// the found pages and hands the file to the desktop (here a recording
// stand-in for xdg-open first on the PATH).
TEST_F(ManageTest, SaveSearchResultsWritesTheFoundPagesAndShowsTheFile) {
  const fs::path bin = root_ / "bin";
  Write(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Open("Docs");
  const fs::path file = root_ / "found.txt";
  auto save = [&] {
    WithDialog(kCmdManage, [&](QDialog* d) {
      auto* sheet = static_cast<ServiceSheet*>(d);
      sheet->tabs()->setCurrentIndex(ServiceSheet::kSaveResults);
      QCoreApplication::processEvents();
      Screenshot(sheet, "service-save-results");
      sheet->save_results()->save_to()->setText(QString::fromStdString(file.string()));
      sheet->accept();
    });
  };
  messages_.clear();
  save();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("No documents found"));
  EXPECT_FALSE(fs::exists(file));

  window_->query_edit()->setText(QStringLiteral("river"));
  window_->RunCommand(kCmdSearch);
  ASSERT_TRUE(Until([&] { return session().result().found_pages != 0; }));
  messages_.clear();
  save();
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(messages_.empty()) << messages_.at(0).toStdString();
  ASSERT_TRUE(fs::exists(file));
  const std::string text = com::testing::ReadAll(file);
  EXPECT_NE(text.find("boats.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("garden.txt"), std::string::npos) << text;
  ASSERT_TRUE(Until([&] { return fs::exists(bin / "opened"); }));
  EXPECT_EQ(com::testing::ReadAll(bin / "opened"), file.string());
}

}  // namespace
}  // namespace qelix::app

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
