// The folders of a mail store, depth first, as the listing walks them.
//
// Two layouts are read. An mbox tree (a Thunderbird account folder, or a
// folder of mbox files): every mbox file is a folder, and the folder
// "NAME.sbd" beside the file NAME holds its subfolders (index files ".msf"
// and the client's other files are passed over; a subfolder that is a
// Maildir is taken too). A Maildir tree: the top Maildir is "Inbox", the
// Maildir++ folders ".A.B" beside it are A and its subfolder B, and a plain
// Maildir folder NAME (the KMail layout) keeps its subfolders in
// ".NAME.directory". Siblings are in name order with an Inbox first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelix::mail {

enum class FolderFormat {
  kContainer,  // holds folders only
  kMbox,
  kMaildir,
};

struct MailFolder {
  int depth = 0;
  std::string name;      // display name, Windows-1251
  std::string path;      // names from the top down, "/" between levels
  std::string location;  // native path of the mbox file or the Maildir
  FolderFormat format = FolderFormat::kContainer;
  bool sent = false;     // a folder of sent mail, known by its name
};

// Appends the folders of the mbox tree in `dir`, `depth` levels below the
// store's top, their paths below `parentPath` ("" at the top).
void AddMboxTree(const std::string& dir, int depth, const std::string& parentPath,
                 std::vector<MailFolder>* folders);

// The same for the Maildir tree whose top Maildir (or folder of Maildirs)
// is `root`.
void AddMaildirTree(const std::string& root, int depth, const std::string& parentPath,
                    std::vector<MailFolder>* folders);

// Appends every subfolder of `dir` as a top-level folder holding the mbox
// tree inside it (the account folders of Thunderbird's Mail and ImapMail),
// in name order.
void AddAccountFolders(const std::string& dir, std::vector<MailFolder>* folders);

// Whether the file at `path` is an mbox file: it starts with "From ".
bool IsMboxFile(const std::string& path);
// Whether `path` is a Maildir: it holds "cur" or "new".
bool IsMaildir(const std::string& path);

// Whether the folder holds at least one message (an mbox file that is not
// empty, a Maildir with a message file).
bool HasMessages(const MailFolder& folder);

// Whether a folder of this name holds sent mail ("Sent", "Sent Items",
// "Sent Messages", "Sent Mail", "sent-mail" and the Russian name).
bool IsSentFolderName(std::string_view name);

}  // namespace qelix::mail
