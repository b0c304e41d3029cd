// Finding the desktop's mail store and its folders.
//
// The store is the one the "MailStore" setting names (HKEY_CURRENT_USER
// "Software\KVRmachine\Settings": a Thunderbird folder or profile, a
// Maildir tree, a folder of mbox files or one mbox file), else the first
// of these that holds mail: the default Thunderbird profile (its Mail and
// ImapMail account folders), Evolution's local Maildir++ store, ~/Maildir,
// KMail's local-mail folder, and the mail spool ($MAIL, else
// /var/mail/USER) as the one folder "Inbox". What was looked at and what
// was chosen goes to the mail log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "retrieval/mail/folder_tree.h"

namespace qelix::mail {

struct StoreEnvironment {
  std::string home;
  std::string dataHome;       // $XDG_DATA_HOME, else HOME/.local/share
  std::string mailSpool;      // $MAIL, else /var/mail/USER
  std::string explicitStore;  // the MailStore setting; empty when unset

  static StoreEnvironment FromProcess();
};

struct MailStore {
  std::string description;  // which kind of store, for the log
  std::string root;         // native path
  std::vector<MailFolder> folders;
};

// nullopt when the setting names a store that cannot be read, or when no
// store holds mail. `log`: write what was found to the mail log.
std::optional<MailStore> FindMailStore(const StoreEnvironment& environment, bool log = true);

}  // namespace qelix::mail
