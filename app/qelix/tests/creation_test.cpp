// Creating and updating databases from the real window: the creation
// wizard driven page by page, the "Select path to documents" dialog with a
// fixture mail store, and "&Update" / "&Create" through the real creator.
// Screenshots of every page go to the build folder.
#include <QFileSystemModel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QWizard>

#include "app/qelix/creation_wizard.h"
#include "app/qelix/doc_path_dialog.h"
#include "app/qelix/tests/manage_fixture.h"

namespace qelix::app {
namespace {

// Compared verbatim with the text of the window's message box, spelling included, so it must match
// what the window asks before an update.
const QString kUpdateQuestion = QStringLiteral(
    "Do you realy want to update database without full re-creation?\n________\nThis function adds new documents to "
    "the end of the database.");

// Adds to the two-database fixture a private mail-store setting and a handler that records and
// closes each database information dialog, which is the sign that a creation or update has
// finished.
class CreationTest : public ManageTest {
 protected:
  void SetUp() override {
    ManageTest::SetUp();
    // An ASSERT or GTEST_SKIP inside the base SetUp only returns from that function, so this check
    // keeps the test from writing registry settings when setup was skipped or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    // The mail store of the tests, never the user's own.
    registry::SetValue(registry::Hive::kCurrentUser, kSettingsKey, "MailStore",
                       registry::Value::String((root_ / "Maildir").string()));
  }

  // From now on answers the questions in turn, and notes the name of each
  // database the information dialog shows (and closes it).
  void Watch(std::vector<bool> answers) {
    // Answer installs its own on_dialog handler; copying it here lets the new handler catch
    // information dialogs first and pass every other dialog to it. Answer must therefore run
    // before on_dialog is read.
    Answer(std::move(answers));
    auto answer = window_->on_dialog;
    window_->on_dialog = [this, answer](QDialog* dialog) {
      if (auto* info = qobject_cast<DatabaseInfoDialog*>(dialog)) {
        // Records "name/documents", e.g. "Fresh/1" for a new database with one indexed file.
        informed_.push_back(info->Line("name") + "/" + info->Line("documents"));
        // The reject is deferred until the dialog's event loop runs. With the dialog as context
        // object, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return;
      }
      answer(dialog);
    };
  }

  // Filled in the order the information dialogs appear, and checked with Until as the sign that
  // the creator has finished.
  std::vector<QString> informed_;
};

TEST_F(CreationTest, WizardCreatesTheDatabaseAndTheWindowSelectsIt) {
  const fs::path fresh = docs_ / "fresh";
  Write(fresh / "keeper.txt", "The keeper lit the lighthouse lamp at dusk.\n");
  Write(fresh / "skipped.pdf", "not a document of the chosen types\n");
  Open("Docs");
  // The wizard must prefill its folder field with this setting, and the new database file is
  // expected inside it.
  const std::string folder = window_->settings().database_path;
  // The expected filter is the extensions of every type line except PDF, which is unchecked below,
  // so skipped.pdf must not be indexed.
  const QString filter = QStringLiteral("txt,rtf,doc,html,htm,zip,djvu,djv,ppt,mht,eml");

  WithDialog(kCmdNew, [&](QDialog* d) {
    auto* wizard = qobject_cast<CreationWizard*>(d);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Database creation"));
    ASSERT_EQ(wizard->currentId(), CreationWizard::kSettingsPage);
    EXPECT_EQ(wizard->folder()->text().toStdString(), folder);
    // One checked type per document type, with its icon; PDF is left out.
    ASSERT_EQ(wizard->types()->topLevelItemCount(), static_cast<int>(window_->doc_types().types().size()));
    for (int i = 0; i < wizard->types()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = wizard->types()->topLevelItem(i);
      EXPECT_EQ(item->checkState(0), Qt::Checked);
      EXPECT_FALSE(item->icon(0).isNull()) << item->text(0).toStdString();
      if (item->text(0) == QStringLiteral("PDF Documents")) item->setCheckState(0, Qt::Unchecked);
    }
    // "..." fills the source from "Select path to documents".
    window_->on_dialog = [&](QDialog* inner) {
      auto* paths = qobject_cast<DocPathDialog*>(inner);
      ASSERT_NE(paths, nullptr);
      QTimer::singleShot(0, paths, [&, paths] {
        paths->SetFolderChecked(QString::fromStdString(fresh.string()), true);
        paths->accept();
      });
    };
    wizard->browse_sources()->click();
    // Cleared so that no later dialog is taken for the path dialog.
    window_->on_dialog = nullptr;
    EXPECT_EQ(wizard->sources()->text().toStdString(), fresh.string());
    Screenshot(wizard, "wizard-1-settings");

    wizard->next();
    ASSERT_EQ(wizard->currentId(), CreationWizard::kNamePage);
    // The two entries the fixture made, "Docs" and "Other".
    EXPECT_EQ(wizard->existing()->count(), 2);
    // Refused names keep the page.
    for (const auto& [name, message] : {std::pair{"", "Enter correct database name!"},
                                        std::pair{"oTHER", "Database with this name is already exists!"}}) {
      messages_.clear();
      wizard->name()->setText(QString::fromUtf8(name));
      wizard->next();
      EXPECT_EQ(wizard->currentId(), CreationWizard::kNamePage) << name;
      ASSERT_EQ(messages_.size(), 1u) << name;
      EXPECT_EQ(messages_[0], QString::fromUtf8(message));
    }
    // A "." passes the name page but not the catalogue at Finish.
    messages_.clear();
    wizard->name()->setText(QStringLiteral("Fresh.v1"));
    wizard->next();
    ASSERT_EQ(wizard->currentId(), CreationWizard::kFinishPage);
    EXPECT_TRUE(messages_.empty());
    wizard->button(QWizard::FinishButton)->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], QStringLiteral("Can't create database!"));
    EXPECT_EQ(wizard->currentId(), CreationWizard::kFinishPage);
    EXPECT_TRUE(wizard->isVisible());
    // FindEntry returns a negative index for an absent name.
    EXPECT_LT(session().FindEntry("Fresh.v1"), 0);

    wizard->back();
    wizard->name()->setText(QStringLiteral("Fresh"));
    Screenshot(wizard, "wizard-2-name");
    wizard->next();
    ASSERT_EQ(wizard->currentId(), CreationWizard::kFinishPage);
    // The summary joins the checked extensions with commas and ends with two spaces before "?".
    EXPECT_EQ(wizard->summary()->text(),
              QStringLiteral("Are you sure to create database\n\tFresh\nby files from path\n\t") +
                  QString::fromStdString(fresh.string()) + QStringLiteral(",\nusing filters\n\t") + filter +
                  QStringLiteral("  ?"));
    EXPECT_FALSE(wizard->options()->isVisible());
    wizard->more()->click();
    EXPECT_TRUE(wizard->options()->isVisible());
    // Checking this option is why the settings' process_pict is expected to be 1 once creation
    // ends.
    wizard->process_pictures()->setChecked(true);
    Screenshot(wizard, "wizard-3-additional-settings");
    messages_.clear();
    // Cleared so that the assertions after the wizard see only messages from the creation itself.
    wizard->button(QWizard::FinishButton)->click();
  });
  // With no answers left, any question the window asks is answered No.
  Watch({});

  // The creator works; the window waits for its end, then shows the new
  // database. Meanwhile the bars do nothing and the window stays.
  EXPECT_FALSE(session().open());
  // Creation runs in the background after Finish, so no database is open until the creator ends.
  EXPECT_TRUE(commands().CreatorBusy());
  window_->action(kCmdInfo)->trigger();
  // Google Test evaluates the streamed message only when the check fails, so messages_[0] is read
  // only when the vector is non-empty.
  EXPECT_TRUE(messages_.empty()) << messages_[0].toStdString();
  // The window refuses to close while the creator is busy.
  EXPECT_FALSE(window_->close());
  // The information dialog that the window shows for the new database marks the end of creation;
  // the wait is up to 60000 ms.
  ASSERT_TRUE(Until([&] { return !informed_.empty(); }, 60000)) << (messages_.empty() ? "" : messages_[0].toStdString());
  EXPECT_TRUE(messages_.empty()) << messages_[0].toStdString();
  // One document, because only keeper.txt matches the checked types.
  EXPECT_EQ(informed_, std::vector<QString>{QStringLiteral("Fresh/1")});
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Fresh"});
  const CatalogueRow& row = session().catalogue()[session().current()];
  EXPECT_EQ(row.base_path, DatabaseFilePath(folder, "Fresh"));
  EXPECT_EQ(row.creation_filter, filter.toStdString());
  EXPECT_EQ(window_->settings().process_pict, 1u);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Qelix - [ Fresh ]"));
  // "document" occurs only in skipped.pdf, so no hit for it confirms that the unchecked PDF type
  // was left out.
  EXPECT_EQ(FoundIn("Fresh", "lighthouse"), 1u);
  EXPECT_EQ(FoundIn("Fresh", "document"), 0u);

  // From the window's own search bar too.
  window_->query_edit()->setText(QStringLiteral("keeper"));
  window_->RunCommand(kCmdSearch);
  // Checks that the window's own search bar, not only a separate connection, finds text in the new
  // database.
  EXPECT_TRUE(Until([&] { return session().result().found_pages != 0; }));
}

TEST_F(CreationTest, UpdateAddsTheNewFileOfTheSources) {
  Open("Other");
  // "Other" is not entry 0; the next test shows that an update of entry 0 asks nothing and does
  // nothing.
  ASSERT_GT(session().current(), 0);
  Write(docs_ / "other/lantern.txt", "A lantern hung by the red door all winter.\n");
  Watch({true});
  window_->RunCommand(kCmdUpdate);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], kUpdateQuestion);
  ASSERT_TRUE(Until([&] { return !informed_.empty(); }, 60000)) << (messages_.empty() ? "" : messages_[0].toStdString());
  EXPECT_TRUE(messages_.empty()) << messages_[0].toStdString();
  // Two documents: house.txt from setup plus the newly written lantern.txt.
  EXPECT_EQ(informed_, std::vector<QString>{QStringLiteral("Other/2")});
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Other"});
  EXPECT_EQ(FoundIn("Other", "lantern"), 1u);
  // "door" occurs in both house.txt and lantern.txt.
  EXPECT_EQ(FoundIn("Other", "door"), 2u);
  std::vector<std::string> names;
  // The update must not add a catalogue entry; the engine's own list still has only the fixture's
  // two names.
  ASSERT_TRUE(session().client()->Catalogue(&names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"Docs", "Other"}));
}

// The update asks no question here, so the single No prepared by Watch goes to the recreate
// question that "&Create" asks.
TEST_F(CreationTest, UpdateOfTheFirstEntryDoesNothingAndRecreateAsksFirst) {
  Open("Docs");
  ASSERT_EQ(session().current(), 0);
  Watch({false});
  window_->RunCommand(kCmdUpdate);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(session().open());
  EXPECT_FALSE(commands().CreatorBusy());

  // "&Create" with a database open asks before it deletes anything; No keeps it.
  window_->RunCommand(kCmdUpdateDb);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], QStringLiteral("Do you realy want to update database? Existing database will be deleted."));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(session().open_names(), std::vector<std::string>{"Docs"});
  EXPECT_FALSE(commands().CreatorBusy());
}

// Writes a minimal mail message with headers and a one-line body, which the path dialog lists
// under its folder.
void WriteLetter(const fs::path& file, const std::string& from, const std::string& to, const std::string& subject) {
  Write(file, "Received: from mx.example.org; Mon, 04 Mar 2024 09:06:00 +0000\nFrom: " + from + "\nTo: " + to +
                  "\nSubject: " + subject +
                  "\nDate: Mon, 04 Mar 2024 09:05:00 +0000\n\nThe harbour froze early this year.\n");
}

// A Maildir has cur, new and tmp folders; its root is listed as "Inbox" and the ".Sent" subfolder
// as "Sent".
TEST_F(CreationTest, SourceDialogListsFoldersAndTheMailStore) {
  const fs::path maildir = root_ / "Maildir";
  for (const char* sub : {"cur", "new", "tmp", ".Sent/cur", ".Sent/new", ".Sent/tmp"}) fs::create_directories(maildir / sub);
  WriteLetter(maildir / "cur/1.host:2,S", "Anna Berg <anna@example.org>", "ivan@example.org", "Harbour report");
  WriteLetter(maildir / "cur/2.host:2,S", "Oleg <oleg@example.org>", "ivan@example.org", "Ice");
  WriteLetter(maildir / ".Sent/cur/3.host:2,S", "ivan@example.org", "Anna Berg <anna@example.org>", "Re: Harbour");

  const QString english = QString::fromStdString((docs_ / "english").string());
  DocPathDialog dialog(english + QStringLiteral("; mail:"), window_.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select path to documents"));
  EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("Files"));
  EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("Mail"));
  EXPECT_TRUE(dialog.include_mail()->isChecked());
  // The initial sources "…; mail:" come back with the space after ";" dropped.
  EXPECT_EQ(dialog.sources(), english + QStringLiteral(";mail:"));

  dialog.tabs()->setCurrentIndex(1);
  // The mail tree fills in asynchronously, so the test waits for mail_listed before reading items.
  ASSERT_TRUE(Until([&] { return dialog.mail_listed(); }));
  QTreeWidget* mail = dialog.mail();
  ASSERT_EQ(mail->topLevelItemCount(), 1);
  QTreeWidgetItem* store = mail->topLevelItem(0);
  EXPECT_EQ(store->text(0), QStringLiteral("Mail"));
  ASSERT_EQ(store->childCount(), 2);
  EXPECT_EQ(store->child(0)->text(0), QStringLiteral("Inbox (2)"));
  EXPECT_EQ(store->child(1)->text(0), QStringLiteral("Sent (1)"));
  ASSERT_EQ(store->child(0)->childCount(), 2);
  const QString first = store->child(0)->child(0)->text(0);
  // A received item reads "n. "subject" from sender (…).txt", while a sent item uses "to" and the
  // recipient.
  EXPECT_TRUE(first.startsWith(QStringLiteral("1. \"Harbour report\" from Anna Berg <anna@example.org> ("))) << first.toStdString();
  EXPECT_TRUE(first.endsWith(QStringLiteral(").txt"))) << first.toStdString();
  EXPECT_TRUE(store->child(1)->child(0)->text(0).startsWith(QStringLiteral("1. \"Re: Harbour\" to ")))
      << store->child(1)->child(0)->text(0).toStdString();
  EXPECT_TRUE(store->isExpanded());
  Screenshot(&dialog, "source-dialog-mail");

  // Folders checked in the tree come back in the order they were checked.
  dialog.include_mail()->setChecked(false);
  const QString other = QString::fromStdString((docs_ / "other").string());
  dialog.SetFolderChecked(other, true);
  EXPECT_EQ(dialog.sources(), english + ";" + other);
  // Unchecking a folder removes it from the list; rechecking english appends it after "other".
  dialog.SetFolderChecked(english, false);
  EXPECT_EQ(dialog.sources(), other);
  dialog.SetFolderChecked(english, true);
  dialog.tabs()->setCurrentIndex(0);
  auto* model = static_cast<QFileSystemModel*>(dialog.folders()->model());
  // The folder model reads the disk in the background.
  Until([&] { return model->rowCount(model->index(QString::fromStdString(docs_.string()))) == 2; });
  dialog.folders()->expand(model->index(QString::fromStdString(docs_.string())));
  dialog.folders()->scrollTo(model->index(english), QAbstractItemView::PositionAtCenter);
  QCoreApplication::processEvents();
  Screenshot(&dialog, "source-dialog-files");
  const QModelIndex at = model->index(other);
  ASSERT_TRUE(at.isValid());
  EXPECT_EQ(model->data(at, Qt::CheckStateRole).toInt(), Qt::Checked);
  // Unchecking through the tree, as a click does.
  model->setData(at, Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(dialog.sources(), english);
}

}  // namespace
}  // namespace qelix::app
