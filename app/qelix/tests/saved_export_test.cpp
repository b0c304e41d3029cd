// Saved results and export from the real window against the engine host
// and the fixture database (window_fixture.h).
#include <QProgressDialog>
#include <QRadioButton>
#include <QTreeWidget>

#include "app/qelix/export_page.h"
#include "app/qelix/result_export.h"
#include "app/qelix/saved_results.h"
#include "app/qelix/saved_results_list.h"
#include "app/qelix/tests/window_fixture.h"
#include "common/draxil/binding.h"
#include "qelix/engine/client.h"

namespace qelix::app {
namespace {

// Runs on the WindowTest fixture and starts each test with no saved slots for any database.
class SavedExportTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // When the base SetUp skipped or failed there is no window or fixture, so the registry is left
    // alone.
    if (IsSkipped() || HasFatalFailure()) return;
    // No slots left over from an earlier run.
    registry::Update(registry::Hive::kCurrentUser, [](registry::HiveData& hive) {
      hive.DeleteKey(kSavedResultsKey);
      return true;
    });
  }

  // Each database keeps its slots under its own subkey, one value per slot letter: slot 1 of Docs
  // is value "B".
  std::optional<registry::Value> StoredSlot(const char* database, const char* letter) {
    return registry::GetValue(registry::Hive::kCurrentUser, std::string(kSavedResultsKey) + "\\" + database, letter);
  }

  // The found pages from page 1 on.
  std::vector<uint32_t> ExportedPages() {
    const ResultState& r = window_->session().result();
    std::vector<uint32_t> pages;
    // Page 0 is never listed. APageZeroHitIsNotExported counts export blocks against this list.
    for (uint32_t p = 1; p < r.pages; ++p)
      if (r.PageFound(p)) pages.push_back(p);
    return pages;
  }
};

// Counts non-overlapping matches, since each search resumes past the previous match: "aaaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(SavedExportTest, SlotsSaveRefreshAndLiveInTheRegistryPerDatabase) {
  Open("Docs");
  SavedResults& saved = window_->saved_results();
  // Save is disabled until something is found, and running the command anyway stores nothing.
  EXPECT_FALSE(window_->action(kCmdSaveResult)->isEnabled());
  window_->RunCommand(kCmdSaveResult);  // nothing found: nothing saved
  EXPECT_FALSE(saved.any());

  Search(QStringLiteral("river"));
  const ResultState& r = window_->session().result();
  ASSERT_GT(r.found_pages, 0u);
  const uint32_t pages = r.found_pages, documents = r.found_documents;
  // Saving the same result kSavedSlots times fills every slot, "#A" to "#Z".
  for (int i = 0; i < kSavedSlots; ++i) window_->RunCommand(kCmdSaveResult);
  EXPECT_TRUE(window_->action(kCmdDeleteResults)->isEnabled());
  const SavedSlot last = saved.slot(kSavedSlots - 1);
  EXPECT_EQ(last.query, "river");
  EXPECT_EQ(last.found_pages, pages);
  EXPECT_EQ(last.found_documents, documents);
  // A 27th result changes nothing.
  std::vector<SavedSlot> before;
  for (int i = 0; i < kSavedSlots; ++i) before.push_back(saved.slot(i));
  // With every slot full, one more save leaves each slot as it was; nothing is pushed out.
  window_->RunCommand(kCmdSaveResult);
  for (int i = 0; i < kSavedSlots; ++i) EXPECT_EQ(saved.slot(i), before[i]) << i;

  // The engine holds the slot: "#z" finds what "river" found, marked as it was.
  Search(QStringLiteral("#z"));
  // r is a reference to the session's result, so it already shows the "#z" search.
  EXPECT_EQ(r.found_pages, pages);
  EXPECT_NE(window_->session().mark_words().find("river"), std::string::npos);

  // The list: one row per slot, the status cut before "(".
  window_->RunCommand(kCmdFindDialog);
  SavedResultsList* list = window_->saved_list();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->topLevelItemCount(), kSavedSlots);
  EXPECT_EQ(list->topLevelItem(25)->text(0), QStringLiteral("#Z"));
  // The status column keeps the status text up to "(", trailing space included. That space is why
  // the expected string ends in a blank.
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Found %1 pages in %2 documents ").arg(pages).arg(documents));
  Screenshot(window_.get(), "saved_results");

  // Opening another database writes the slots, byte for byte, and clears them.
  SavedSlot expected = saved.slot(1);
  Open("Russian");
  EXPECT_FALSE(saved.any());
  std::string hand_made;
  // The stored value, in order: found documents as 32-bit little-endian, then the mark words after
  // a one-byte length. The query "river" follows after its length 5. Then come found pages, search
  // time in milliseconds, one zero byte for the words-order flag, and the distance.
  for (uint32_t v : {documents}) hand_made += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  // A one-byte length only covers sizes up to 254; longer strings take the wider prefixes shown in
  // LongStringsTakeTheWiderPrefixes.
  hand_made += char(expected.mark_words.size()) + expected.mark_words + "\x05river";
  for (uint32_t v : {pages, static_cast<uint32_t>(expected.search_msec)})
    hand_made += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  // A single NUL needs the explicit length: a plain "\0" literal would make an empty string.
  hand_made += std::string("\0", 1);
  const uint32_t d = static_cast<uint32_t>(expected.distance);
  hand_made += std::string{char(d), char(d >> 8), char(d >> 16), char(d >> 24)};
  const std::optional<registry::Value> stored = StoredSlot("Docs", "B");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, registry::REG_BINARY);
  EXPECT_EQ(stored->data, hand_made);

  // Reopened: query and marks without counts until the slot is run again.
  Open("Docs");
  EXPECT_EQ(saved.slot(1).query, "river");
  EXPECT_EQ(saved.slot(1).mark_words, expected.mark_words);
  // The counts read back as zero after reopening, so the list's status column stays empty until
  // the slot runs.
  EXPECT_EQ(saved.slot(1).found_pages, 0u);
  window_->RunCommand(kCmdFindDialog);
  EXPECT_EQ(list->topLevelItem(1)->text(2), QString());
  const QRect row = list->visualItemRect(list->topLevelItem(1));
  // Clicking a row runs its slot and fills the counts in again.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(saved.slot(1).found_pages, pages);
  EXPECT_EQ(saved.slot(1).found_documents, documents);

  // A damaged value clears every slot.
  Open("Russian");
  // The damaged value is written while Russian is open, because switching away from Docs writes
  // Docs' slots over the stored ones. Dropping the last byte leaves the distance short.
  registry::SetValue(registry::Hive::kCurrentUser, std::string(kSavedResultsKey) + "\\Docs", "C",
                     registry::Value::Binary(hand_made.substr(0, hand_made.size() - 1)));
  Open("Docs");
  EXPECT_FALSE(saved.any());

  // Deleting the results and then leaving Docs leaves no stored value for slot A.
  window_->RunCommand(kCmdDeleteResults);
  Open("Russian");
  EXPECT_FALSE(StoredSlot("Docs", "A"));
}

TEST_F(SavedExportTest, FoundPagesGoToTextAndHtmlAndDocumentsToAFolder) {
  Open("Docs");
  Search(QStringLiteral("river"));
  const std::vector<uint32_t> pages = ExportedPages();
  ASSERT_GE(pages.size(), 3u);
  // The status is read before exporting because both file headers repeat it.
  const std::string status = window_->status_label()->text().toStdString();
  const fs::path out = root_ / "export";
  // A clean folder, so files from an earlier run cannot satisfy the checks.
  fs::remove_all(out);
  fs::create_directories(out);

  // The Service sheet's page: changing the choice clears "Save to".
  ExportPage page;
  page.resize(420, 140);
  // A path is set first so that the later change of choice has something to clear.
  page.save_to()->setText(QString::fromStdString((out / "found.txt").string()));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  Screenshot(&page, "export_page");
  EXPECT_FALSE(page.to_folder());
  page.folder_choice()->setChecked(true);
  EXPECT_TRUE(page.to_folder());
  EXPECT_EQ(page.path(), QString());
  // WithExtension appends ".htm" only to a path that has no extension.
  EXPECT_EQ(ExportPage::WithExtension(QStringLiteral("/a/found")), QStringLiteral("/a/found.htm"));
  EXPECT_EQ(ExportPage::WithExtension(QStringLiteral("/a/found.txt")), QStringLiteral("/a/found.txt"));

  bool shot = false;
  // The hook is handed the progress dialog. Its label is checked every time, but only its first
  // showing is photographed.
  window_->on_progress = [&](QProgressDialog* dialog) {
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Exporting found results..."));
    if (!shot) Screenshot(dialog, "export_progress");
    shot = true;
  };
  // false asks for a file, and the ".txt" ending selects the text form.
  ASSERT_TRUE(window_->ExportFound(QString::fromStdString((out / "found.txt").string()), false));
  EXPECT_TRUE(shot);
  const std::string text = ReadAll(out / "found.txt");
  EXPECT_TRUE(text.starts_with("Search results by database Docs\nRequest: river\n" + status +
                               "\n================================\n\nFile: "))
      << text.substr(0, 200);
  // There is one block per exported page: each carries one "Modified:" line and ends with the
  // dashed rule.
  EXPECT_EQ(Count(text, "\nModified: "), pages.size());
  EXPECT_EQ(Count(text, "\n----------------------------------\n\n"), pages.size());
  // The chronicle has the river on two pages: its block comes twice.
  EXPECT_EQ(Count(text, "chronicle.txt\nType: "), 2u);

  // The upper-case ".HTML" ending still selects HTML.
  ASSERT_TRUE(window_->ExportFound(QString::fromStdString((out / "found.HTML").string()), false));
  const std::string html = ReadAll(out / "found.HTML");
  EXPECT_TRUE(html.starts_with("<HTML>\n<HEAD>\n<style type=\"text/css\">")) << html.substr(0, 100);
  EXPECT_NE(html.find("<TITLE>Search results by database Docs</TITLE>"), std::string::npos);
  EXPECT_NE(html.find("Database: Docs<br>Request: river<br>" + status + "</td></tr>\n"), std::string::npos);
  EXPECT_EQ(Count(html, "<tr><td><strong>File:</strong> <a href='"), pages.size());
  EXPECT_EQ(Count(html, "<tr><td><hr>\n"), pages.size());
  // Found words inside the page text are bolded in the HTML form.
  EXPECT_NE(html.find("the <b>river</b>"), std::string::npos);
  EXPECT_TRUE(html.ends_with("<hr></td></tr>\n</TABLE></BODY></HTML>\n"));

  // The found documents, copied once each.
  const fs::path folder = out / "documents" / "river";
  // true asks for a folder. Only out exists, so the export has to make "documents/river" itself.
  ASSERT_TRUE(window_->ExportFound(QString::fromStdString(folder.string()), true));
  size_t copied = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++copied;
    // Each copy must match its source byte for byte, found by file name in docs/english.
    EXPECT_EQ(ReadAll(entry.path()), ReadAll(root_ / "docs/english" / entry.path().filename())) << entry.path();
  }
  // The file count equals found_documents, even though the chronicle has two found pages.
  EXPECT_EQ(copied, window_->session().result().found_documents);
}

// A document kept only in a database ("kvr:/DATABASE/NAME") is fetched
// from the engine; one the database does not have makes nothing.
TEST_F(SavedExportTest, AStoredDocumentIsCopiedFromItsDatabase) {
  Open("Docs");
  engine::Client* client = window_->session().client();
  std::unique_ptr<engine::Connection> docs;
  // A second connection to Docs, from the session's client, stores a file that exists nowhere on
  // disk.
  ASSERT_TRUE(client->Open("Docs", &docs).ok());
  const std::string bytes = "Kept only in the database.\n";
  ASSERT_TRUE(docs->StoreFile("kept/note.txt", 0,
                              {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).ok());
  const fs::path out = root_ / "stored-export";
  fs::create_directories(out);
  // The same binding pointer, empty at first, is handed to both copies.
  std::unique_ptr<draxil::Binding> library;
  EXPECT_TRUE(CopyDocument(client, "kvr:/Docs/kept/note.txt", out / "note.txt", &library));
  EXPECT_EQ(ReadAll(out / "note.txt"), bytes);
  EXPECT_FALSE(CopyDocument(client, "kvr:/Docs/kept/gone.txt", out / "gone.txt", &library));
  // A failed copy leaves no file behind.
  EXPECT_FALSE(fs::exists(out / "gone.txt"));
}

TEST_F(SavedExportTest, APageZeroHitIsNotExported) {
  Open("Docs");
  // The first record's member page names its file.
  const ResultState& r = window_->session().result();
  DocumentInfo first;
  ASSERT_TRUE(window_->session().ReadDocument(0, &first).ok());
  // The stem of the first record's file name becomes the query, so that record's page 0 is a hit.
  const std::string stem = fs::path(first.path).stem().string();
  Search(QString::fromStdString(stem));
  ASSERT_TRUE(r.PageFound(0)) << stem;
  const fs::path file = root_ / "export" / "page0.txt";
  fs::create_directories(file.parent_path());
  window_->ExportFound(QString::fromStdString(file.string()), false);
  // The block count equals the found pages from 1 on, so the page 0 hit yields no block. The
  // export's return value is not checked here.
  EXPECT_EQ(Count(ReadAll(file), "\nModified: "), ExportedPages().size());
}

TEST_F(SavedExportTest, MarkupInAPageIsEscapedInHtml) {
  // A database of its own, removed again: the fixture's catalogue stays as it is.
  const fs::path docs = root_ / "markup-docs";
  fs::remove_all(docs);
  // The page holds a script tag, an apostrophe, an ampersand and a bold tag, all of which must
  // come out escaped.
  Write(docs / "page.txt", "A river page\n\n<script>alert('river')</script> & <b>bold</b>\n", 1);
  ASSERT_EQ(RunProgram({CREATOR_PATH, "create", "--name", "Markup", "--sources", docs.string(), "--extensions", "txt"},
                       root_ / "log")
                .status,
            0);
  // The catalogue is reloaded so FindEntry sees the database the creator just made.
  window_->session().LoadCatalogue();
  Open("Markup");
  Search(QStringLiteral("river"));
  const fs::path file = root_ / "export" / "markup.htm";
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(window_->ExportFound(QString::fromStdString(file.string()), false));
  const std::string html = ReadAll(file);
  // Only the found word gets real tags. The apostrophe becomes &#39; and the page's own bold tag
  // is escaped.
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;<b>river</b>&#39;)&lt;/script&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // Docs is opened first, so Markup is no longer the open database when it is deleted.
  Open("Docs");
  EXPECT_EQ(window_->session().client()->flat().HardDeleteDataBase("", "", "Markup", 0), com::S_OK);
  window_->session().LoadCatalogue();
  // After another reload the catalogue has no Markup entry.
  EXPECT_LT(window_->session().FindEntry("Markup"), 0);
}

}  // namespace
}  // namespace qelix::app
