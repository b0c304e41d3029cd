/*
 * Finds the user's mail store. StoreEnvironment::FromProcess collects the home folder, the data
 * folder, the spool path and the MailStore setting. FindMailStore either resolves that setting
 * through StoreAt or tries a fixed list of candidates in order. Each store's folders come from
 * AddAccountFolders, AddMaildirTree or AddMboxTree, or the store is a single mbox folder. A store
 * named by the setting is taken even when it holds no mail, while a candidate without mail is
 * logged and skipped; logging happens only when the log flag is set.
 */
#include "retrieval/mail/mail_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/registry/registry.h"
#include "retrieval/mail/mail_log.h"
#include "retrieval/mail/profiles_ini.h"

namespace qelix::mail {
namespace {

// Registry path under the current user where FromProcess reads the MailStore setting.
constexpr const char* kSettingsKey = "Software\\KVRmachine\\Settings";

// A variable that is unset and one set to the empty string both give "", so callers treat them
// alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// stat follows symbolic links, so a link to a folder counts as a folder, and any stat failure
// counts as absent.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty result.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both account subfolders of the profile are scanned into one folder list, Mail first.
MailStore ThunderbirdProfile(const std::string& profile) {
  MailStore store{"Thunderbird profile", profile, {}};
  for (const char* kind : {"/Mail", "/ImapMail"}) AddAccountFolders(profile + kind, &store.folders);
  return store;
}

// Depth 0 and an empty name prefix start the walk at the root itself.
MailStore MaildirTree(const char* description, const std::string& root) {
  MailStore store{description, root, {}};
  AddMaildirTree(root, 0, "", &store.folders);
  return store;
}

// One folder whose name and path are both `name`, backed by the single file.
MailStore MboxFile(const char* description, const std::string& file, const std::string& name) {
  MailStore store{description, file, {}};
  MailFolder& inbox = store.folders.emplace_back();
  inbox.name = inbox.path = name;
  inbox.location = file;
  inbox.format = FolderFormat::kMbox;
  return store;
}

// nullopt when the folder has no profiles.ini file; otherwise whatever DefaultProfile picks from
// its text.
std::optional<std::string> ThunderbirdDefaultProfile(const std::string& folder) {
  const std::string ini = folder + "/profiles.ini";
  if (!IsFile(ini)) return std::nullopt;
  return DefaultProfile(ReadText(ini), folder);
}

// The store a path names, judged by what it holds.
std::optional<MailStore> StoreAt(const std::string& path) {
  // A regular file counts only when IsMboxFile accepts it, and its folder takes the last path
  // component as its name, e.g. "/home/u/saved" gives "saved".
  if (IsFile(path)) {
    if (!IsMboxFile(path)) return std::nullopt;
    const size_t slash = path.find_last_of('/');
    return MboxFile("mbox file", path, slash == std::string::npos ? path : path.substr(slash + 1));
  }
  // Folders are tested from most to least specific: first a profiles.ini, then Mail or ImapMail
  // subfolders (the path is itself a profile), then a Maildir tree, and a tree of mbox files only
  // when the Maildir walk found no folder.
  if (!IsDir(path)) return std::nullopt;
  if (std::optional<std::string> profile = ThunderbirdDefaultProfile(path))
    return ThunderbirdProfile(*profile);
  if (IsDir(path + "/Mail") || IsDir(path + "/ImapMail")) return ThunderbirdProfile(path);
  MailStore maildir = MaildirTree("Maildir tree", path);
  if (!maildir.folders.empty()) return maildir;
  // This fallback is returned even when AddMboxTree adds nothing, so any existing folder yields a
  // store.
  MailStore mbox{"folder of mbox files", path, {}};
  AddMboxTree(path, 0, "", &mbox.folders);
  return mbox;
}

// True when at least one folder reports messages; a store with no folders holds none.
bool HoldsMail(const MailStore& store) {
  return std::any_of(store.folders.begin(), store.folders.end(), HasMessages);
}

void Log(bool log, const std::string& text) {
  if (log) LogMail(text);
}

// e.g. "Mail store chosen: Maildir /home/u/Maildir, 3 folders".
std::string Chosen(const MailStore& store) {
  return "Mail store chosen: " + store.description + " " + store.root + ", " +
         std::to_string(store.folders.size()) + " folders";
}

}  // namespace

// HOME and USER come from the environment first; the password entry is looked up only when one of
// them is empty, and it fills just the empty ones.
StoreEnvironment StoreEnvironment::FromProcess() {
  StoreEnvironment env;
  env.home = Env("HOME");
  std::string user = Env("USER");
  if (env.home.empty() || user.empty()) {
    struct passwd entry, *found = nullptr;
    // getpwuid_r stores the entry's strings in this buffer; on an error or a missing entry, home
    // and user stay as they were.
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
      if (env.home.empty()) env.home = found->pw_dir;
      if (user.empty()) user = found->pw_name;
    }
  }
  env.dataHome = Env("XDG_DATA_HOME");
  if (env.dataHome.empty()) env.dataHome = env.home + "/.local/share";
  env.mailSpool = Env("MAIL");
  // Without MAIL and without a user name there is no spool path, and the spool candidate is then
  // left out.
  if (env.mailSpool.empty() && !user.empty()) env.mailSpool = "/var/mail/" + user;
  // An unset setting reads as empty, which FindMailStore treats as no explicit store.
  env.explicitStore =
      registry::GetString(registry::Hive::kCurrentUser, kSettingsKey, "MailStore").value_or("");
  return env;
}

std::optional<MailStore> FindMailStore(const StoreEnvironment& env, bool log) {
  // An explicit setting is final: if its store cannot be read, the candidates are not tried.
  if (!env.explicitStore.empty()) {
    std::optional<MailStore> store = StoreAt(env.explicitStore);
    if (!store) {
      Log(log, "Mail store named by the setting MailStore cannot be read: " + env.explicitStore);
      return std::nullopt;
    }
    Log(log, Chosen(*store) + " (setting MailStore)");
    return store;
  }

  enum class Layout { kThunderbird, kMaildir, kSpool };
  struct Candidate {
    Layout layout;
    const char* description;
    std::string path;
  };
  // List order is priority: the three profile locations, the data-folder local store, ~/Maildir,
  // the data-folder local-mail, then the spool. Entries whose base (home, data folder or spool) is
  // empty are left out.
  std::vector<Candidate> candidates;
  if (!env.home.empty()) {
    for (const char* folder : {"/.thunderbird", "/.var/app/org.mozilla.Thunderbird/.thunderbird",
                               "/snap/thunderbird/common/.thunderbird"}) {
      candidates.push_back({Layout::kThunderbird, "Thunderbird profile", env.home + folder});
    }
  }
  if (!env.dataHome.empty()) {
    candidates.push_back({Layout::kMaildir, "Evolution local store", env.dataHome + "/evolution/mail/local"});
  }
  if (!env.home.empty()) candidates.push_back({Layout::kMaildir, "Maildir", env.home + "/Maildir"});
  if (!env.dataHome.empty()) {
    candidates.push_back({Layout::kMaildir, "KMail local mail", env.dataHome + "/local-mail"});
  }
  if (!env.mailSpool.empty()) candidates.push_back({Layout::kSpool, "mail spool", env.mailSpool});

  for (const Candidate& c : candidates) {
    std::optional<MailStore> store;
    switch (c.layout) {
      // Only a folder with a profiles.ini counts here; unlike StoreAt, a bare profile folder is
      // not tried.
      case Layout::kThunderbird:
        if (std::optional<std::string> profile = ThunderbirdDefaultProfile(c.path)) {
          store = ThunderbirdProfile(*profile);
        }
        break;
      case Layout::kMaildir:
        if (IsDir(c.path)) store = MaildirTree(c.description, c.path);
        break;
      // The spool becomes the single folder "Inbox" only when it is a regular file in mbox form.
      case Layout::kSpool:
        if (IsFile(c.path) && IsMboxFile(c.path)) store = MboxFile(c.description, c.path, "Inbox");
        break;
    }
    // Candidates that do not exist are skipped silently; ones that exist but hold no mail are
    // logged before being skipped.
    if (!store) continue;
    if (!HoldsMail(*store)) {
      Log(log, "Mail store without mail passed over: " + store->description + " " + store->root);
      continue;
    }
    Log(log, Chosen(*store));
    return store;
  }
  Log(log, "Mail store: none found");
  return std::nullopt;
}

}  // namespace qelix::mail
