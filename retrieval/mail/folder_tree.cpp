/*
 * Builds the flat, depth-first list of a mail store's folders from directory listings. Each Add
 * function gathers one directory level into a map of Node keyed by name, so that an mbox file and
 * its ".sbd" directory, or the parts of Maildir++ names, merge into one entry. Emit then appends
 * that level in Before order and finishes each node's whole subtree before its next sibling. Emit
 * and the Add functions call one another for ".sbd" and ".directory" subfolders, all appending to
 * one shared vector, so a MailFolder reference is valid only until the next append.
 */
#include "retrieval/mail/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "common/text/text.h"

namespace qelix::mail {
namespace {

// One directory entry as stat reports it. Because stat follows symbolic links, a link to a
// directory or file counts as that directory or file, and size only matters for files.
struct DirEntry {
  std::string name;
  bool directory = false;
  bool file = false;
  uint64_t size = 0;
};

// The entries of `dir` except "." and "..", in no particular order.
std::vector<DirEntry> ListDir(const std::string& dir) {
  std::vector<DirEntry> entries;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry stat cannot reach is left out, such as a link to nothing or a file removed between
    // readdir and stat.
    if (stat((dir + "/" + name).c_str(), &st) != 0) continue;
    entries.push_back({std::move(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                       static_cast<uint64_t>(st.st_size)});
  }
  closedir(d);
  return entries;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder level before its folders are written out.
struct Node {
  // nativeName is the name as it stands on disk. A level that only holds folders keeps an empty
  // location and the kContainer format.
  std::string nativeName;
  std::string location;
  FolderFormat format = FolderFormat::kContainer;
  std::string subfolders;  // an mbox tree (".sbd") or KMail (".directory") folder of children
  bool kmailChildren = false;
  // std::map keeps each node at a fixed address, so Ordered can hand out pointers to them.
  std::map<std::string, Node> children;  // Maildir++ levels
};

// Inbox first, then by name.
bool Before(const std::string& a, const std::string& b) {
  // Example: "Drafts", "INBOX" and "Archive" come out as INBOX, Archive, Drafts. Apart from the
  // inbox the order is plain byte order, so "Zeta" precedes "archive".
  const bool aInbox = text::EqualsIgnoreCase1251(a, "inbox");
  const bool bInbox = text::EqualsIgnoreCase1251(b, "inbox");
  if (aInbox != bInbox) return aInbox;
  return a < b;
}

std::vector<Node*> Ordered(std::map<std::string, Node>& nodes) {
  std::vector<Node*> ordered;
  for (auto& [name, node] : nodes) ordered.push_back(&node);
  std::sort(ordered.begin(), ordered.end(),
            [](const Node* a, const Node* b) { return Before(a->nativeName, b->nativeName); });
  return ordered;
}

MailFolder& Append(std::string_view nativeName, int depth, const std::string& parentPath,
                   std::vector<MailFolder>* folders) {
  // The name is converted from UTF-8 to Windows-1251 before it goes into the path, and the sent
  // flag is judged on the converted name. The format stays kContainer unless the caller sets it.
  MailFolder& folder = folders->emplace_back();
  folder.depth = depth;
  folder.name = text::Utf8ToCp1251(nativeName);
  folder.path = parentPath.empty() ? folder.name : parentPath + "/" + folder.name;
  folder.sent = IsSentFolderName(folder.name);
  return folder;
}

void AddKMailChildren(const std::string& dir, int depth, const std::string& parentPath,
                      std::vector<MailFolder>* folders);

void Emit(std::map<std::string, Node>& nodes, int depth, const std::string& parentPath,
          std::vector<MailFolder>* folders) {
  for (Node* node : Ordered(nodes)) {
    MailFolder& folder = Append(node->nativeName, depth, parentPath, folders);
    folder.location = node->location;
    folder.format = node->format;
    const std::string path = folder.path;  // `folder` moves when more are appended
    // Maildir++ children come right after their parent and before the subfolders of its ".sbd" or
    // ".directory", so each folder's whole subtree precedes its next sibling.
    Emit(node->children, depth + 1, path, folders);
    if (node->subfolders.empty()) continue;
    if (node->kmailChildren) AddKMailChildren(node->subfolders, depth + 1, path, folders);
    else AddMboxTree(node->subfolders, depth + 1, path, folders);
  }
}

// Plain Maildir folders of `dir`, each with its ".NAME.directory".
void AddKMailChildren(const std::string& dir, int depth, const std::string& parentPath,
                      std::vector<MailFolder>* folders) {
  std::map<std::string, Node> nodes;
  for (const DirEntry& e : ListDir(dir)) {
    // Hidden names are passed over so that ".NAME.directory" and Maildir++ folders are not taken
    // as plain folders. cur, new and tmp belong to the Maildir itself.
    if (!e.directory || e.name[0] == '.' || e.name == "cur" || e.name == "new" || e.name == "tmp") continue;
    const std::string location = dir + "/" + e.name;
    if (!IsMaildir(location)) continue;
    Node& node = nodes[e.name];
    node.nativeName = e.name;
    node.location = location;
    node.format = FolderFormat::kMaildir;
    // KMail keeps NAME's subfolders in a hidden sibling directory, for example ".Work.directory"
    // beside "Work".
    const std::string children = dir + "/." + e.name + ".directory";
    if (IsDirectory(children)) {
      node.subfolders = children;
      node.kmailChildren = true;
    }
  }
  Emit(nodes, depth, parentPath, folders);
}

// Any name that does not start with a dot counts as a message, without checking that it is a
// regular file. A directory that cannot be opened counts as empty.
bool HasMessageFile(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

bool IsMboxFile(const std::string& path) {
  // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char start[5];
  // A file shorter than five bytes is never taken as mbox.
  const bool mbox = read(fd, start, sizeof start) == static_cast<ssize_t>(sizeof start) &&
                    std::string_view(start, sizeof start) == "From ";
  close(fd);
  return mbox;
}

bool IsMaildir(const std::string& path) {
  return IsDirectory(path + "/cur") || IsDirectory(path + "/new");
}

void AddAccountFolders(const std::string& dir, std::vector<MailFolder>* folders) {
  std::vector<std::string> accounts;
  for (const DirEntry& e : ListDir(dir)) {
    // Hidden directories are not accounts.
    if (e.directory && e.name[0] != '.') accounts.push_back(e.name);
  }
  std::sort(accounts.begin(), accounts.end());
  for (const std::string& account : accounts) {
    // Each account becomes a container folder at depth 0. Its path is copied out because
    // AddMboxTree appends to the vector that the returned reference points into.
    const std::string path = Append(account, 0, "", folders).path;
    AddMboxTree(dir + "/" + account, 1, path, folders);
  }
}

void AddMboxTree(const std::string& dir, int depth, const std::string& parentPath,
                 std::vector<MailFolder>* folders) {
  std::vector<DirEntry> entries = ListDir(dir);
  // A linear search over the listing, used only for empty files.
  auto has = [&](const std::string& name) {
    return std::any_of(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.name == name; });
  };
  std::map<std::string, Node> nodes;
  for (const DirEntry& e : entries) {
    if (e.name[0] == '.') continue;
    const std::string location = dir + "/" + e.name;
    // The directory "Work.sbd" and the mbox file "Work" share the map key "Work". They become one
    // folder that both holds messages and has subfolders.
    if (e.directory && e.name.size() > 4 && e.name.ends_with(".sbd")) {
      const std::string name = e.name.substr(0, e.name.size() - 4);
      Node& node = nodes[name];
      node.nativeName = name;
      node.subfolders = location;
    } else if (e.directory && IsMaildir(location)) {
      Node& node = nodes[e.name];
      node.nativeName = e.name;
      node.location = location;
      node.format = FolderFormat::kMaildir;
    } else if (e.file && !e.name.ends_with(".msf")) {
      // An empty file is an empty folder when the client keeps an index
      // for it or its name has no extension.
      const bool mbox = e.size == 0 ? has(e.name + ".msf") || e.name.find('.') == std::string::npos
                                    : IsMboxFile(location);
      if (!mbox) continue;
      Node& node = nodes[e.name];
      node.nativeName = e.name;
      node.location = location;
      node.format = FolderFormat::kMbox;
    }
  }
  Emit(nodes, depth, parentPath, folders);
}

void AddMaildirTree(const std::string& root, int depth, const std::string& parentPath,
                    std::vector<MailFolder>* folders) {
  std::map<std::string, Node> nodes;
  if (IsMaildir(root)) {
    // The top Maildir itself is listed under the fixed name Inbox.
    Node& inbox = nodes["Inbox"];
    inbox.nativeName = "Inbox";
    inbox.location = root;
    inbox.format = FolderFormat::kMaildir;
  }
  for (const DirEntry& e : ListDir(root)) {
    const std::string location = root + "/" + e.name;
    // Only hidden Maildir directories whose names do not start with ".." are Maildir++ folders.
    if (!e.directory || e.name.size() < 2 || e.name[0] != '.' || e.name[1] == '.' || !IsMaildir(location))
      continue;
    // ".A.B": folder B below A; a level without a Maildir of its own only holds folders.
    std::map<std::string, Node>* level = &nodes;
    std::string_view rest = std::string_view(e.name).substr(1);
    Node* node = nullptr;
    while (true) {
      // Example: ".A.B" gives rest "A.B". The first pass finds or makes node A at the top level,
      // the second makes B among A's children and stops, and B receives the location. A stays a
      // container unless ".A" exists as well. Empty parts, as in ".A..B", are skipped and give the
      // same A and B.
      const size_t dot = rest.find('.');
      const std::string part(rest.substr(0, dot));
      if (!part.empty()) {
        node = &(*level)[part];
        node->nativeName = part;
        level = &node->children;
      }
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    if (node == nullptr) continue;
    node->location = location;
    node->format = FolderFormat::kMaildir;
  }
  Emit(nodes, depth, parentPath, folders);
  // KMail folders are appended as a separate group after the Maildir++ ones. The two groups are
  // sorted each on its own, not merged.
  AddKMailChildren(root, depth, parentPath, folders);
}

bool HasMessages(const MailFolder& folder) {
  struct stat st;
  // A container never holds messages. For a Maildir only cur and new are looked at, not tmp.
  switch (folder.format) {
    case FolderFormat::kMbox:
      return stat(folder.location.c_str(), &st) == 0 && st.st_size > 0;
    case FolderFormat::kMaildir:
      return HasMessageFile(folder.location + "/cur") || HasMessageFile(folder.location + "/new");
    case FolderFormat::kContainer:
      break;
  }
  return false;
}

bool IsSentFolderName(std::string_view name) {
  // Names match without regard to case under Windows-1251 rules, the charset of the display names.
  for (std::string_view sent : {"sent", "sent items", "sent messages", "sent mail", "sent-mail",
                                "\xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xED\xFB\xE5"}) {
    if (text::EqualsIgnoreCase1251(name, sent)) return true;
  }
  return false;
}

}  // namespace qelix::mail
