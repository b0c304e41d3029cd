// Which store is chosen, and the folders found in it.
#include <gtest/gtest.h>

#include "common/registry/registry.h"
#include "retrieval/mail/mail_store.h"
#include "retrieval/mail/tests/mail_test_util.h"

namespace qelix::mail {
namespace {

using testing::Fixture;
using testing::HomeOf;

// Every test here gets MailTest's setup: UTC local time and its own QELIX_HOME, so Log() reads
// only what FindMailStore wrote during that test.
class Store : public testing::MailTest {};

// Each case pairs an environment with the description and root FindMailStore must report. Judging
// by HomeOf and the case that gives "mail spool", the fields are home, home/.local/share, the
// spool, and the store named by the setting.
TEST_F(Store, TheFirstStoreWithMailIsChosen) {
  struct Case {
    StoreEnvironment env;
    // The root is relative to MAIL_FIXTURES; Fixture() prefixes it before comparing.
    std::string description, root;  // root below the fixtures
  } cases[] = {
      // Thunderbird before a Maildir beside it; the installation's default
      // profile before the one marked Default=1.
      {HomeOf(Fixture("thunderbird")), "Thunderbird profile", "thunderbird/.thunderbird/Profiles/main.default-release"},
      // A Thunderbird profile without mail is passed over.
      {HomeOf(Fixture("fallback")), "Maildir", "fallback/Maildir"},
      // Evolution's local store before ~/Maildir.
      {HomeOf(Fixture("evolution")), "Evolution local store", "evolution/.local/share/evolution/mail/local"},
      {HomeOf(Fixture("kmail")), "KMail local mail", "kmail/.local/share/local-mail"},
      {{Fixture("nobody"), Fixture("nobody"), Fixture("spool"), ""}, "mail spool", "spool"},
      // The setting names a store: used whatever else there is.
      {{Fixture("thunderbird"), "", "", Fixture("evolution/Maildir")}, "Maildir tree", "evolution/Maildir"},
      {{"", "", "", Fixture("fallback/.thunderbird")}, "Thunderbird profile", "fallback/.thunderbird/Profiles/main.default-release"},
      {{"", "", "", Fixture("thunderbird/.thunderbird/Profiles/main.default-release/Mail/Local Folders")},
       "folder of mbox files", "thunderbird/.thunderbird/Profiles/main.default-release/Mail/Local Folders"},
      {{"", "", "", Fixture("spool")}, "mbox file", "spool"},
  };
  // ASSERT ends the test at the first case without a store, so the later cases and the log checks
  // are then not run.
  for (const Case& c : cases) {
    const std::optional<MailStore> store = FindMailStore(c.env);
    ASSERT_TRUE(store) << c.root;
    EXPECT_EQ(store->description, c.description) << c.root;
    EXPECT_EQ(store->root, Fixture(c.root));
  }
  // All cases write to one log, so each check looks for a substring. The thunderbird home logs the
  // chosen profile, the fallback home logs its empty profile being passed over, and the setting
  // cases add " (setting MailStore)".
  const std::string log = Log();
  EXPECT_NE(log.find("Mail store chosen: Thunderbird profile " + Fixture("thunderbird/")), std::string::npos) << log;
  EXPECT_NE(log.find("Mail store without mail passed over: Thunderbird profile " + Fixture("fallback/")), std::string::npos) << log;
  EXPECT_NE(log.find(" (setting MailStore)"), std::string::npos) << log;
}

// The second call shows that a setting naming a missing path gives nothing, even though that
// home's Thunderbird profile has mail.
TEST_F(Store, NoStoreOrAnUnreadableSettingGivesNothing) {
  EXPECT_FALSE(FindMailStore({Fixture("nobody"), Fixture("nobody"), Fixture("nobody/mail"), ""}));
  EXPECT_FALSE(FindMailStore({Fixture("thunderbird"), "", "", Fixture("absent")}));
  const std::string log = Log();
  EXPECT_NE(log.find("Mail store: none found"), std::string::npos) << log;
  EXPECT_NE(log.find("Mail store named by the setting MailStore cannot be read: " + Fixture("absent")), std::string::npos);
}

// The setting goes into the current user's hive, and HOME and MAIL are set, so FromProcess must
// gather all three. The setting wins over the Thunderbird home, and the spool file is read as an
// "mbox file".
TEST_F(Store, TheSettingIsReadFromTheUsersSettings) {
  registry::SetValue(registry::Hive::kCurrentUser, "Software\\KVRmachine\\Settings", "MailStore",
                     registry::Value::String(Fixture("spool")));
  setenv("HOME", Fixture("thunderbird").c_str(), 1);
  setenv("MAIL", Fixture("spool").c_str(), 1);
  const StoreEnvironment env = StoreEnvironment::FromProcess();
  EXPECT_EQ(env.explicitStore, Fixture("spool"));
  EXPECT_EQ(env.home, Fixture("thunderbird"));
  EXPECT_EQ(env.mailSpool, Fixture("spool"));
  EXPECT_EQ(FindMailStore(env)->description, "mbox file");
}

// Each folder is printed as its depth and path, with " +" for a container that holds folders and "
// sent" for one taken as a sent folder.
TEST_F(Store, FoldersDepthFirstWithTheirPaths) {
  const std::optional<MailStore> store = FindMailStore(HomeOf(Fixture("thunderbird")));
  ASSERT_TRUE(store);
  std::vector<std::string> folders;
  for (const MailFolder& f : store->folders)
    folders.push_back(std::to_string(f.depth) + " " + f.path + (f.format == FolderFormat::kContainer ? " +" : "") +
                      (f.sent ? " sent" : ""));
  // Index files and the client's other files are no folders; Inbox comes
  // first among its siblings; Archives exists only as "Archives.sbd".
  EXPECT_EQ(folders, (std::vector<std::string>{
      "0 Local Folders +", "1 Local Folders/Inbox", "2 Local Folders/Inbox/Projects",
      "1 Local Folders/Archives +", "2 Local Folders/Archives/2023", "1 Local Folders/Sent sent",
      "1 Local Folders/Trash", "0 imap.example.org +", "1 imap.example.org/INBOX"}));

  // Evolution's Maildir has no account container, so its folders start at depth 0. Work holds
  // Projects one level down.
  const std::optional<MailStore> maildir = FindMailStore(HomeOf(Fixture("evolution")));
  ASSERT_TRUE(maildir);
  folders.clear();
  for (const MailFolder& f : maildir->folders)
    folders.push_back(std::to_string(f.depth) + " " + f.path + (f.format == FolderFormat::kContainer ? " +" : ""));
  EXPECT_EQ(folders, (std::vector<std::string>{"0 Inbox", "0 Sent", "0 Work +", "1 Work/Projects"}));
}

}  // namespace
}  // namespace qelix::mail
