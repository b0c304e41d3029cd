// Database management from the real window: the information dialog, the
// "Open" list with "Trash", and the "Service" sheet's import, merge and
// export, against the real engine host and databases the real creator
// made. Every test gets a private QELIX_HOME with two small databases
// ("Docs" of two files, "Other" of one). Screenshots go to the build folder.
#include "app/qelix/tests/manage_fixture.h"

namespace qelix::app {
namespace {

// Collects the bare names of the entries directly inside `folder`, without recursing, so a test
// can compare a folder's contents as a set whatever order the directory is read in; subfolders are
// listed by name like files.
std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// With nothing open, the Info command shows exactly one message and no dialog. Once Docs is open,
// each labelled line of the information dialog is checked against what the fixture built.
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
    // The path line is the folder Docs was created from.
    EXPECT_EQ(info->Line("path").toStdString(), (docs_ / "english").string());
    EXPECT_EQ(info->Line("documents"), QStringLiteral("2"));
    // The real pages the engine counts for the two short records.
    EXPECT_EQ(info->Line("pages"), QStringLiteral("4"));
    // The expected text is the byte total of the two source texts in kilobytes with one decimal;
    // for example, 1536 bytes would print "1.5 Kb".
    char size[32];
    std::snprintf(size, sizeof size, "%.1f Kb", (kBoats.size() + kGarden.size()) / 1024.0);
    EXPECT_EQ(info->Line("documents_size").toStdString(), size);
    EXPECT_EQ(info->Line("pictures"), QStringLiteral("0"));
    EXPECT_EQ(info->Line("pictures_size"), QStringLiteral("0.0 Kb"));
    // Index size and creation time depend on the engine and the machine, so only their form is
    // checked: digits, one decimal, then the unit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] (Kb|Mb)$")).match(info->Line("index_size")).hasMatch())
        << info->Line("index_size").toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] sec$")).match(info->Line("creation_time")).hasMatch())
        << info->Line("creation_time").toStdString();
    // Today, in local time.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Only the date at the start of the line is compared with today's date.
    EXPECT_TRUE(info->Line("last_update").startsWith(today)) << info->Line("last_update").toStdString();
    Screenshot(info, "database-information");

    // "by type": the text type counts both documents, the others none.
    QDialog* list = info->MakeByTypeList();
    // The by-type list is built and owned by the test rather than run through WithDialog, so it is
    // shown here and deleted below. Column 1 holds each type's count, and the counts must add up
    // to the two documents.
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

// A saved-results registry value is planted for Docs first, so that the test can check that
// deleting the database also removes it.
TEST_F(ManageTest, TrashDeletesTheChosenDatabaseAfterTheQuestion) {
  Open("Docs");
  const fs::path base = session().catalogue()[session().FindEntry("Docs")].base_path;
  ASSERT_TRUE(fs::exists(base));
  registry::SetValue(registry::Hive::kCurrentUser, SavedResultsKey("Docs"), "A", registry::Value::Binary("x"));

  std::vector<QString> asked;
  WithDialog(kCmdOpen, [&](QDialog* d) {
    auto* open = qobject_cast<OpenListDialog*>(d);
    ASSERT_NE(open, nullptr);
    // Both databases are listed, and the open Docs is the current row.
    ASSERT_EQ(open->list()->topLevelItemCount(), 2);
    EXPECT_EQ(open->list()->currentItem()->text(0), QStringLiteral("Docs"));
    EXPECT_TRUE(open->description()->text().startsWith(
        QString::fromStdString("Database Docs created by files from\n" + (docs_ / "english").string() + "\nSize ")))
        << open->description()->text().toStdString();
    Screenshot(open, "open-list");
    // No keeps the row; Yes deletes the database.
    Answer({false});
    // Answer queues the replies for the next confirmation questions. Here the first click is
    // answered No and the second Yes, and the row count shows which reply took effect.
    open->trash()->click();
    ASSERT_EQ(open->list()->topLevelItemCount(), 2);
    Answer({true});
    open->trash()->click();
    ASSERT_EQ(open->list()->topLevelItemCount(), 1);
    EXPECT_EQ(open->list()->topLevelItem(0)->text(0), QStringLiteral("Other"));
    // The questions are copied out while the dialog is still up and checked after it has closed.
    asked = questions_;
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], QStringLiteral("Are you sure want to delete database Docs?"));
  // The streamed messages_[0] is only evaluated when the expectation fails, that is, when the list
  // is not empty.
  EXPECT_TRUE(messages_.empty()) << messages_[0].toStdString();
  // Deleting the open database also closes it, and the title falls back to the bare program name.
  EXPECT_FALSE(session().open());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Qelix"));
  EXPECT_LT(session().FindEntry("Docs"), 0);
  EXPECT_GE(session().FindEntry("Other"), 0);
  EXPECT_FALSE(fs::exists(base));
  // The .dbp companion beside the base file is removed as well.
  EXPECT_FALSE(fs::exists(fs::path(base).replace_extension(".dbp")));
  EXPECT_FALSE(registry::GetValue(registry::Hive::kCurrentUser, SavedResultsKey("Docs"), "A").has_value());
  std::vector<std::string> names;
  // The engine host's own catalogue agrees with the session: only Other remains.
  ASSERT_TRUE(session().client()->Catalogue(&names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"Other"});
}

// Each case must be refused with exactly one message. The refusals show that "docs" matches "Docs"
// and "OTHER" matches the existing Other, so names compare without case. They also show that an
// empty target and targets containing ';' or '/' are rejected.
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
    // The target is streamed so that a failure shows which case it was.
    EXPECT_FALSE(commands().Merge(c.request)) << c.request.target;
    ASSERT_EQ(messages_.size(), 1u) << c.request.target;
    EXPECT_EQ(messages_[0], QString::fromUtf8(c.message)) << c.request.target;
  }

  // The same refusal through the sheet, which then reopens on its merge page.
  messages_.clear();
  // Each page is screenshot first. processEvents lets the tab switch paint before the picture is
  // taken.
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
    // The same sources, entered through the sheet's merge page and accepted, reach the same check
    // as the direct call.
    sheet->source1()->setCurrentText(QStringLiteral("Docs"));
    sheet->source2()->setCurrentText(QStringLiteral("Docs"));
    sheet->new_name()->setText(QStringLiteral("Both"));
    sheet->accept();
  });
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("Sources for database merging must be different!"));
  // Opening the sheet again after the refusal starts on the merge page.
  WithDialog(kCmdManage, [&](QDialog* d) {
    EXPECT_EQ(static_cast<ServiceSheet*>(d)->page(), ServiceSheet::kMerge);
  });
}

TEST_F(ManageTest, MergeRunsInTheCreatorAndSelectsTheTarget) {
  Open("Docs");
  QString shown;
  // After a merge, the window shows the information dialog for the new database. The hook records
  // its name and document count, then rejects it from the event loop, so the dialog closes once
  // its own loop is running.
  window_->on_dialog = [&](QDialog* d) {
    if (auto* info = qobject_cast<DatabaseInfoDialog*>(d)) {
      shown = info->Line("name") + "/" + info->Line("documents");
      QTimer::singleShot(0, d, &QDialog::reject);
    }
  };
  // Merge returns at once while the creator works, and the open Docs is closed meanwhile.
  ASSERT_TRUE(commands().Merge({"Docs", "Other", "Both", true, false}));
  EXPECT_FALSE(session().open());
  // The creator may take time, so the test waits up to 60 s. On a timeout, the first message, if
  // any, explains why.
  ASSERT_TRUE(Until([&] { return !shown.isEmpty(); }, 60000)) << (messages_.empty() ? "" : messages_[0].toStdString());
  // Both holds Docs's two documents plus Other's one.
  EXPECT_EQ(shown, QStringLiteral("Both/3"));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Both"});
  EXPECT_EQ(DatabaseFilePath(window_->settings().database_path, "Both"),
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
  // A second connection keeps Docs in use, so the export has to ask. Answer({true}) agrees to end
  // the connections.
  ASSERT_TRUE(session().client()->Open("Docs", &other).ok());
  const fs::path target = root_ / "export";
  Answer({true});
  ASSERT_TRUE(commands().Export("Docs", target.string(), false)) << messages_.at(0).toStdString();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], QStringLiteral("All connections to the database will be terminated in order to continue "
                                          "the operation. Do you want to continue?"));
  // The export closes the window's own connection to Docs too.
  EXPECT_FALSE(session().open());
  // The database's files and nothing else: the main file, its index,
  // attached data and page pointers, and the companions the engine derives.
  const std::set<std::string> files = FileNames(target);
  // The four named files must be there. Every file present must start with "Docs." and be a plain
  // file, so the export contains no folders or foreign files.
  for (const char* name : {"Docs.kvr", "Docs.ss", "Docs.mds", "Docs.dbp"}) EXPECT_TRUE(files.count(name)) << name;
  for (const std::string& name : files) {
    EXPECT_TRUE(name.starts_with("Docs.")) << name;
    EXPECT_TRUE(fs::is_regular_file(target / name)) << name;
  }
  const uint32_t in_docs = FoundIn("Docs", "river");
  ASSERT_EQ(in_docs, 2u);

  // A file the catalogue holds, and a name it holds, are refused.
  const std::string base = session().catalogue()[session().FindEntry("Docs")].base_path;
  // The catalogue's own base file is refused under any new name. An exported file under a name the
  // catalogue already holds is refused too, with the name compared without case.
  EXPECT_FALSE(commands().Import(base, "Again", ""));
  EXPECT_EQ(messages_.back(), QStringLiteral("Database with this file is alredy exists and called 'Docs'."));
  EXPECT_FALSE(commands().Import((target / "Docs.kvr").string(), "docs", ""));
  EXPECT_EQ(messages_.back(), QStringLiteral("Database with this name is already exists!"));
  messages_.clear();

  const std::string sources = (docs_ / "english").string();
  // Import with a sources folder opens the new database alone. It finds the same counts as Docs
  // and keeps the folder under its CrPath value.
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
  // With the last argument true, the export also writes the sources into a folder Src1, here
  // holding Other's one file.
  ASSERT_TRUE(commands().Export("Other", with_sources.string(), true));
  EXPECT_TRUE(fs::exists(with_sources / "Other.kvr"));
  EXPECT_EQ(FileNames(with_sources / "Src1"), std::set<std::string>{"house.txt"});
}

// The sheet's last page: without a result it says so; with one it writes
// the found pages and hands the file to the desktop (here a recording
// stand-in for xdg-open first on the PATH).
TEST_F(ManageTest, SaveSearchResultsWritesTheFoundPagesAndShowsTheFile) {
  const fs::path bin = root_ / "bin";
  // The script writes its first argument into a file named "opened" beside itself.
  Write(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The old PATH is kept for restoring, with a default used when PATH is unset.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // Putting bin first makes this script the xdg-open the program finds.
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
  // Before any search there is no result, so the save reports "No documents found" and writes no
  // file.
  save();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("No documents found"));
  EXPECT_FALSE(fs::exists(file));

  window_->query_edit()->setText(QStringLiteral("river"));
  window_->RunCommand(kCmdSearch);
  // The search result arrives asynchronously, so the test waits until pages are reported.
  ASSERT_TRUE(Until([&] { return session().result().found_pages != 0; }));
  messages_.clear();
  save();
  // PATH is restored before the assertions, because a failing ASSERT would otherwise return and
  // leave it changed.
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(messages_.empty()) << messages_.at(0).toStdString();
  ASSERT_TRUE(fs::exists(file));
  const std::string text = com::testing::ReadAll(file);
  EXPECT_NE(text.find("boats.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("garden.txt"), std::string::npos) << text;
  // The opener runs as a separate process, so the test waits for its note.
  ASSERT_TRUE(Until([&] { return fs::exists(bin / "opened"); }));
  EXPECT_EQ(com::testing::ReadAll(bin / "opened"), file.string());
}

}  // namespace
}  // namespace qelix::app
