// The main window driven against the real engine host and the fixture
// database (window_fixture.h).
#include "app/qelix/tests/window_fixture.h"

namespace qelix::app {
namespace {

TEST_F(WindowTest, StartsReadyToTypeWithTheDefaults) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Qelix"));
  EXPECT_EQ(window_->focusWidget(), window_->query_edit());
  EXPECT_EQ(window_->status_label()->text(), QStringLiteral("No documents found"));
  EXPECT_FALSE(window_->doc_types().types().empty());
  // No "ViewFlags": line breaks and links to pictures.
  EXPECT_TRUE(window_->action(kCmdWordWrap)->isChecked());
  EXPECT_TRUE(window_->action(kCmdPictureLinks)->isChecked());
  EXPECT_GE(window_->minimumWidth(), 640);
  Screenshot(window_.get(), "start");

  // An unknown database name produces exactly one message through the show_message hook.
  window_->ProcessCommandLine(QStringLiteral("Nowhere"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("Unknown Database: Nowhere."));
  // Searching with no database open reports a message instead of searching.
  window_->RunCommand(kCmdSearch);
  EXPECT_EQ(messages_.back(), QStringLiteral("There is no selected database"));

  // A database file the catalogue holds only selects that entry.
  const int docs = window_->session().FindEntry("Docs");
  ASSERT_GE(docs, 0);
  const std::string base = window_->session().catalogue()[docs].base_path;
  ASSERT_TRUE(base.ends_with(".kvr")) << base;
  // The quoted path is accepted, and the title then names the Docs entry.
  EXPECT_TRUE(window_->ProcessCommandLine(QString::fromStdString("\"" + base + "\"")));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Qelix - [ Docs ]"));
  ASSERT_NE(window_->navigator()->tree()->topLevelItem(0), nullptr);
  // The navigator's first row is "DataBase".
  EXPECT_EQ(window_->navigator()->tree()->topLevelItem(0)->text(0), QStringLiteral("DataBase"));
}

TEST_F(WindowTest, SearchMarksEveryFormAndWalksTheFoundOrder) {
  // Names joined by ";" open together, and the title lists them the same way.
  Open("Docs;Russian");
  ASSERT_NE(window_->windowTitle().indexOf(QStringLiteral("Docs;Russian")), -1) << window_->windowTitle().toStdString();

  // "Реки" finds only reka.txt, the one Russian document.
  Search(QStringLiteral("Реки"));
  const ResultState& r = window_->session().result();
  ASSERT_EQ(r.found_documents, 1u);
  ASSERT_GE(r.found_pages, 1u);
  // "Found N page" covers both "page" and "pages".
  EXPECT_TRUE(window_->status_label()->text().startsWith(
      QStringLiteral("Found %1 page").arg(r.found_pages)))
      << window_->status_label()->text().toStdString();
  EXPECT_TRUE(window_->status_label()->text().contains(QStringLiteral(" in 1 document (by ")));
  EXPECT_EQ(window_->document().file, "reka.txt");
  // Every inflected form of "река" on the page is marked, but other words such as "берегах" are
  // not.
  const std::set<QString> russian = MarkedWords();
  for (const char* form : {"реке", "реки", "рекой", "река"})
    EXPECT_TRUE(russian.count(QString::fromUtf8(form))) << form;
  EXPECT_FALSE(russian.count(QStringLiteral("берегах")));
  window_->resize(1000, 640);
  QCoreApplication::processEvents();
  Screenshot(window_.get(), "search-russian");

  Search(QStringLiteral("going"));
  const std::set<QString> english = MarkedWords();
  // "went", "going" and "gone" in boats.txt are all marked for the query "going".
  for (const char* form : {"went", "going", "gone"}) EXPECT_TRUE(english.count(QString::fromUtf8(form))) << form;

  // Next Page visits every found page in the found order, then stops;
  // Previous Page comes back the same way.
  Search(QStringLiteral("river"));
  ASSERT_GE(window_->session().result().found_documents, 3u);
  EXPECT_EQ(window_->navigator()->document_count(), static_cast<int>(r.found_documents));
  // The expected walk: for each record in the found order, its found pages in page order.
  std::vector<uint32_t> expected;
  for (uint32_t record : r.order) {
    for (uint32_t p = r.start[record]; p < r.start[record + 1]; ++p)
      if (r.PageFound(p)) expected.push_back(p);
  }
  std::vector<uint32_t> visited = {r.current_page};
  // Two extra presses show that Down stops at the last found page; only changes of page are
  // recorded.
  for (size_t i = 0; i < expected.size() + 2; ++i) {
    // Down in the query edit acts as Next Page.
    QTest::keyClick(window_->query_edit(), Qt::Key_Down);
    if (visited.back() != r.current_page) visited.push_back(r.current_page);
  }
  EXPECT_EQ(visited, expected);
  std::vector<uint32_t> back = {r.current_page};
  for (size_t i = 0; i < expected.size() + 2; ++i) {
    // Previous Page walks back over the same list.
    window_->RunCommand(kCmdPreviousPage);
    if (back.back() != r.current_page) back.push_back(r.current_page);
  }
  EXPECT_EQ(std::vector<uint32_t>(back.rbegin(), back.rend()), expected);

  // Date order, then reversed.
  window_->RunCommand(kCmdSortDateDesc);
  const std::vector<uint32_t> newest = r.order;
  std::vector<uint32_t> dated;
  ASSERT_TRUE(window_->session().connection()->DatedRecords(&dated).ok());
  // The found records in newest-first order must be the leading entries of the connection's dated
  // list.
  EXPECT_EQ(newest, std::vector<uint32_t>(dated.begin(), dated.begin() + newest.size()));
  window_->RunCommand(kCmdSortDateAsc);
  EXPECT_EQ(r.order, std::vector<uint32_t>(newest.rbegin(), newest.rend()));
  // Sorting refills the navigator, so the refill has to finish before Escape.
  ASSERT_TRUE(Until([&] { return !window_->navigator()->filling(); }));

  // Clear empties everything and gives the edit the keyboard.
  QTest::keyClick(window_->query_edit(), Qt::Key_Escape);
  EXPECT_TRUE(window_->query_edit()->text().isEmpty());
  EXPECT_EQ(window_->status_label()->text(), QStringLiteral("No documents found"));
  EXPECT_EQ(window_->focusWidget(), window_->query_edit());
}

TEST_F(WindowTest, RequestsCarryDistanceFilterAndHistory) {
  Open("Docs");
  window_->slider()->setValue(100);
  Search(QStringLiteral("river"));
  // Bits 8 to 15 of the request flags carry the distance: slider 100 gives 100 and slider 0 gives
  // 1.
  EXPECT_EQ((window_->session().last_flags() >> 8) & 0xFF, 100u);
  window_->slider()->setValue(0);
  Search(QStringLiteral("river"));
  EXPECT_EQ((window_->session().last_flags() >> 8) & 0xFF, 1u);

  window_->filter() = {{"a", "1"}, {"b", "2"}, {"c", ""}};
  Search(QStringLiteral("x"));
  // A filter field with an empty value is dropped. The others go before the query in braces, the
  // last field first.
  EXPECT_EQ(window_->session().last_request(), "{b=2} {a=1} x");
  // Name=garden limits the hits to garden.txt, and slider 50 means a distance of 10.
  window_->filter() = {{"Name", "garden"}};
  window_->slider()->setValue(50);
  Search(QStringLiteral("river"));
  EXPECT_EQ(window_->session().result().found_documents, 1u);
  EXPECT_EQ(window_->document().file, "garden.txt");

  // The history holds each request once; the prompter offers it back.
  const auto& entries = window_->history().entries();
  // "river" has been searched three times in this test yet is stored once.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "river"), 1);
  window_->query_edit()->clear();
  // Upper-case "RI" still prompts "river".
  QTest::keyClicks(window_->query_edit(), QStringLiteral("RI"));
  ASSERT_TRUE(window_->prompter()->isVisible());
  EXPECT_EQ(window_->prompter()->item(0)->text(), QStringLiteral("river"));
  // Down picks the first prompt row, and Return copies it into the edit and hides the prompter.
  QTest::keyClick(window_->query_edit(), Qt::Key_Down);
  QTest::keyClick(window_->query_edit(), Qt::Key_Return);
  EXPECT_EQ(window_->query_edit()->text(), QStringLiteral("river"));
  EXPECT_FALSE(window_->prompter()->isVisible());
}

TEST_F(WindowTest, TheViewGrowsLazilyAndReportsTheTopPage) {
  Open("Docs");
  // "ferry" occurs only near the chronicle's start.
  Search(QStringLiteral("ferry"));
  const ResultState& r = window_->session().result();
  ASSERT_EQ(r.found_documents, 1u);
  const int record = r.current_document;
  ASSERT_GE(r.TextPages(record), 10);
  TextView* view = window_->text_view();
  EXPECT_LT(view->loaded_pages(), r.TextPages(record));  // only the pages round the window
  // The header page is the record's first page.
  window_->session().result().current_page = r.start[record];
  window_->ShowCurrentPage();
  // The header page begins with "DOCUMENT" and the file name in upper case.
  EXPECT_TRUE(view->editor()->toPlainText().startsWith(QStringLiteral("DOCUMENT\nName: CHRONICLE.TXT")))
      << view->editor()->toPlainText().left(80).toStdString();
  QScrollBar* bar = view->editor()->verticalScrollBar();
  // Scrolls half a viewport at a time, at most 200 steps, until the top page is the record's last
  // page.
  for (int i = 0; i < 200 && view->PageAtTop() + 1 < r.start[record + 1]; ++i) {
    bar->setValue(bar->value() + view->editor()->viewport()->height() / 2);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(view->PageAtTop(), r.start[record + 1] - 1);
  // current_page follows the page at the top of the view.
  EXPECT_EQ(r.current_page, view->PageAtTop());
  // The closing line, far from the first pages, has been loaded by now.
  EXPECT_TRUE(view->editor()->toPlainText().contains(QStringLiteral("masons built a bridge")));
  // Even after the long scroll, the loaded pages stay within kMaxLoadedPages.
  EXPECT_LE(view->loaded_pages(), TextView::kMaxLoadedPages);

  // Carriage returns shown as " | ".
  window_->RunCommand(kCmdShowWraps);
  EXPECT_TRUE(view->editor()->toPlainText().contains(QStringLiteral(" | ")));
  window_->RunCommand(kCmdWordWrap);
}

TEST_F(WindowTest, DialogsOpenAndTheSettingsSheetPreviews) {
  Open("Docs");
  Search(QStringLiteral("river"));
  // The document information dialog lists the database first.
  GrabDialog(kCmdDocInfo, "document-information", [](QDialog* d) {
    auto* list = d->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("DataBase"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Docs"));
  });
  GrabDialog(kCmdFindByFields, "filtered-search", [](QDialog* d) {
    auto* table = d->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->rowCount(), 1);
  });
  GrabDialog(kCmdSettings, "settings-common");
  // The sheet is opened again so its second tab can be shown and changed.
  GrabDialog(kCmdSettings, "settings-miscellaneous", [](QDialog* d) {
    auto* sheet = static_cast<SettingsSheet*>(d);
    sheet->tabs()->setCurrentIndex(1);
    // Blue comes back as 0xFF0000: red sits in the low byte, as in the default 255.
    sheet->SetMarkColor(QColor(0, 0, 255));
    sheet->SetCrMode(kCrBar);
    QCoreApplication::processEvents();
    // In bar mode the preview shows each line break as " | ".
    EXPECT_EQ(sheet->preview()->toPlainText(), QStringLiteral("Sample text | with found | fragment.\n"))
        << sheet->preview()->toPlainText().toStdString();
    // Result applies the sheet's choices onto the settings passed in.
    const Settings s = sheet->Result(Settings());
    EXPECT_EQ(s.mark_color, 0xFF0000u);
    EXPECT_EQ(s.cr_mode, kCrBar);
  });
  GrabDialog(kCmdHelp, "about");
  {
    // The logon and picture windows are built directly, not through a command.
    LogonDialog logon(QStringLiteral("reader"), QStringLiteral("localhost"), window_.get());
    logon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&logon));
    Screenshot(&logon, "logon");
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 160));
    PictureWindow window;
    // Index 2 is titled "Pic. 3", so the title counts from one.
    window.ShowPicture(picture, 2);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pic. 3"));
    window.Zoom(1.25);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Screenshot(&window, "picture");
  }
  GrabDialog(kCmdOpen, "open");

  // The vocabulary window narrows its words as the user types.
  window_->RunCommand(kCmdVocabulary);
  VocabularyWindow* voc = window_->vocabulary();
  ASSERT_GT(voc->entry_count(), 0u);
  // Typing "rive" leaves only words that start with it.
  QTest::keyClicks(voc->filter(), QStringLiteral("rive"));
  ASSERT_GT(voc->list()->count(), 0);
  for (int i = 0; i < voc->list()->count(); ++i) EXPECT_TRUE(voc->list()->item(i)->text().startsWith(QStringLiteral("rive")));
  Screenshot(window_.get(), "vocabulary");
  window_->RunCommand(kCmdVocabulary);
}

// The install step registers qelix with the desktop: an entry that starts
// the program and the icon it names.
TEST(InstallTest, WritesTheDesktopEntryAndIcon) {
  // The test uses a data folder of its own beside the screenshot folder, apart from the fixture.
  const fs::path data = fs::path(SCREENSHOT_DIR).parent_path() / "desktop-data";
  fs::remove_all(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path home = data / "home";
  setenv("QELIX_HOME", home.c_str(), 1);
  // The log sits next to the data folder, not inside it.
  const fs::path log = data.string() + "-log";
  fs::create_directories(log);
  const auto installed = RunProgram({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary",
                                     GLOBAL_VOCABULARY, "--qelix", QELIX_PATH},
                                    log);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const std::string entry = ReadAll(data / "applications/qelix.desktop");
  // The program path is quoted, and %f passes on the file being opened.
  EXPECT_NE(entry.find("Exec=\"" QELIX_PATH "\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=qelix\n"), std::string::npos) << entry;
  EXPECT_TRUE(ReadAll(data / "icons/hicolor/scalable/apps/qelix.svg").starts_with("<svg"));
  // XDG_DATA_HOME is cleared so later tests in this process do not write to the removed folder.
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(data);
  fs::remove_all(log);
}

}  // namespace
}  // namespace qelix::app
