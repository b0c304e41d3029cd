#include "shellext/stored/add_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace qelix::fendrel {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStoreFlags = 1;  // "store in database"
constexpr uint32_t kPasteFlags = 0;  // a paste into a folder of the view

class Adder {
 public:
  Adder(engine::Connection& connection, const AddProgress& progress, AddCounts* counts)
      : connection_(connection), progress_(progress), counts_(counts) {}

  bool Cancelled() const { return progress_.cancelled && progress_.cancelled(); }

  void Skip(const std::string& path, const std::string& why) {
    ++counts_->skipped;
    if (progress_.skipped) progress_.skipped(path, why);
  }

  void Refused(const engine::Status& s) {
    ++counts_->failed;
    if (first_.ok()) first_ = s;
  }

  // Reads and stores one regular file (opened without following a link
  // when `follow` is false) as `name`.
  void AddFile(const std::string& path, const std::string& name, uint32_t flags, bool follow) {
    if (progress_.file) progress_.file(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return Skip(path, std::strerror(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Skip(path, "not a regular file");
    if (static_cast<uint64_t>(st.st_size) >= engine::stored::kStoreLimit)
      return Skip(path, "the file is too large to store (" + std::to_string(st.st_size) + " bytes)");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Skip(path, std::strerror(errno));
      if (n == 0) break;  // shrank while read: store what is there
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    if (engine::Status s = connection_.StoreFile(name, flags, bytes); !s.ok()) return Refused(s);
    ++counts_->stored;
  }

  // The entries of a folder, in name order, without "." and "..".
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Adds `path`; a folder's entries are added through `into(entry path)`.
  // `follow` tells whether `path` itself may be a link (a path the user
  // named) or must not be (an entry met inside a folder).
  void Add(const std::string& path, bool follow, uint32_t flags,
           const std::function<std::string(const std::string&)>& file_name,
           const std::function<bool(const std::string& folder)>& enter_folder) {
    if (Cancelled()) return;
    struct stat st{};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
      return Skip(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
      if (!enter_folder(path)) return;
      for (const std::string& name : Entries(path)) {
        if (Cancelled()) return;
        Add(path + "/" + name, false, flags, file_name, enter_folder);
      }
      return;
    }
    if (!S_ISREG(st.st_mode)) return Skip(path, S_ISLNK(st.st_mode) ? "a link" : "not a regular file");
    AddFile(path, file_name(path), flags, follow);
  }

  engine::Status first() const { return first_; }

 private:
  engine::Connection& connection_;
  const AddProgress& progress_;
  AddCounts* counts_;
  engine::Status first_;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

engine::Status StoreFullPaths(engine::Connection& connection, const std::vector<std::string>& paths,
                              const AddProgress& progress, AddCounts* counts) {
  *counts = AddCounts();
  Adder adder(connection, progress, counts);
  // Full paths carry their folders: no folder needs making.
  auto full_name = [](const std::string& path) { return path; };
  auto enter = [](const std::string&) { return true; };
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const std::string full = error ? path : absolute.lexically_normal().string();
    // lexically_normal keeps a trailing separator of a folder given as "dir/".
    adder.Add(full.size() > 1 && full.ends_with('/') ? full.substr(0, full.size() - 1) : full, true,
              kStoreFlags, full_name, enter);
  }
  return adder.first();
}

engine::Status PasteInto(engine::Connection& connection, const std::string& folder,
                         const std::vector<std::string>& paths, const AddProgress& progress,
                         AddCounts* counts) {
  *counts = AddCounts();
  Adder adder(connection, progress, counts);
  // Each file goes into the stored folder that matches the folder it was
  // found in: the pasted folder's own name, below `folder`.
  std::vector<std::pair<std::string, std::string>> folders;  // file-system folder -> stored folder
  auto stored_folder_of = [&](const std::string& path) {
    const std::string parent = path.substr(0, path.find_last_of('/'));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      if (it->first == parent) return it->second;
    }
    return folder;
  };
  auto join = [](const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; };
  auto file_name = [&](const std::string& path) { return join(stored_folder_of(path), BaseName(path)); };
  auto enter = [&](const std::string& path) {
    const std::string made = join(stored_folder_of(path), BaseName(path));
    if (engine::Status s = connection.MakeFolder(made); !s.ok()) {
      adder.Refused(s);
      return false;
    }
    folders.emplace_back(path, made);
    return true;
  };
  for (std::string path : paths) {
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    folders.clear();
    adder.Add(path, true, kPasteFlags, file_name, enter);
  }
  return adder.first();
}

}  // namespace qelix::fendrel
