/*
 * Writes stored files and folders from a database connection onto the file system below a target
 * folder. It walks down one folder descriptor at a time with openat, so each component is checked
 * as a plain name and is never followed through a link. Extract recurses through ExtractAt, which
 * pushes each item's name onto the shared `relative` vector and pops it on return, so `relative`
 * always names the current item below the target. Files are fetched whole and written by WriteOut,
 * which first creates them exclusively and asks before replacing. Children go on after a failure
 * and the first failure is answered.
 */
#include "shellext/stored/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qelix::fendrel {

namespace {

// Folder nesting beyond this is taken for a damaged storage.
constexpr size_t kMaxDepth = 128;

// Owns one descriptor and closes it on destruction; -1 means none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Moving swaps, so the descriptor held before is closed when `other` is destroyed.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the folder `name` inside `parent`, making it when missing; never
// through a link.
int OpenFolder(int parent, const std::string& name, Fd* folder) {
  // The first pass opens the folder or makes it when it is missing; the second pass opens what was
  // made. EEXIST from a folder made meanwhile is accepted the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) {
      *folder = std::move(fd);
      return 0;
    }
    if (errno == ENOTDIR) {
      // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link too.
      struct stat st{};
      // A link in the way is told apart so that the caller gets ELOOP rather than ENOTDIR.
      const bool link = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return link ? ELOOP : ENOTDIR;
    }
    if (errno != ENOENT) return errno;
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // Reached only when the folder vanished again between being made and being reopened.
  return EIO;
}

// Opens the folders parts[0..count) below `target`, making missing ones.
int OpenFolders(const std::string& target, const std::vector<std::string>& parts, size_t count,
                Fd* folder) {
  // The target is opened following links, because it is the user's own choice; only the components
  // below it are checked.
  Fd at(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return errno;
  for (size_t i = 0; i < count; ++i) {
    if (!IsPlainName(parts[i])) return EINVAL;
    Fd next;
    if (int error = OpenFolder(at.get(), parts[i], &next); error != 0) return error;
    // The swap leaves the previous folder in `next`, which is closed at the end of this iteration,
    // so only one level is held open at a time.
    at = std::move(next);
  }
  *folder = std::move(at);
  return 0;
}

int WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write with bytes left would loop forever, so it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

std::string Describe(const std::string& target, const std::vector<std::string>& relative) {
  std::string path = target;
  // The separator is skipped after a trailing slash: target "/" with {"a","b"} gives "/a/b", not
  // "//a/b".
  for (const std::string& part : relative) path += (path.ends_with('/') ? "" : "/") + part;
  return path;
}

}  // namespace

int WriteOut(const std::string& target, const std::vector<std::string>& relative,
             std::span<const uint8_t> bytes, bool replace) {
  // The last component is the file's name; the folders before it are checked by OpenFolders.
  if (relative.empty() || !IsPlainName(relative.back())) return EINVAL;
  Fd folder;
  if (int error = OpenFolders(target, relative, relative.size() - 1, &folder); error != 0)
    return error;
  // Non-blocking, so that a named pipe in the file's place cannot stall us.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (replace ? 0 : O_EXCL);
  // O_EXCL turns an existing file into EEXIST for the replace question, and O_NOFOLLOW turns a
  // link in the file's place into ELOOP.
  Fd file(::openat(folder.get(), relative.back().c_str(), flags, 0600));
  if (file.get() < 0) return errno;
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Truncation waits until the file is known to be a regular one; a file just made with O_EXCL is
  // empty anyway.
  if (::ftruncate(file.get(), 0) != 0) return errno;
  if (int error = WriteAll(file.get(), bytes); error != 0) return error;
  // The descriptor is released so that Fd does not close it again, and a failing close is reported
  // because a write error may only show there.
  return ::close(file.release()) == 0 ? 0 : errno;
}

namespace {

engine::Status Failure(const std::string& path, int error) {
  return engine::Status(engine::kFailed, path + ": " + std::strerror(error));
}

engine::Status ExtractAt(engine::Connection& connection, const ItemPath& item, bool folder,
                         const std::string& target, std::vector<std::string>& relative,
                         const AskReplace& ask) {
  // The name is checked before it enters `relative`, so an unsafe name from the database never
  // reaches a path.
  if (!IsPlainName(item.Name())) return Failure(item.Name(), EINVAL);
  relative.push_back(item.Name());
  // Pops the name on every return, which keeps `relative` correct for the caller's next sibling.
  struct Pop {
    std::vector<std::string>& parts;
    ~Pop() { parts.pop_back(); }
  } pop{relative};
  const std::string shown = Describe(target, relative);

  if (!folder) {
    std::vector<uint8_t> bytes;
    if (engine::Status s = connection.FetchFileBytes(item.Inside(), &bytes); !s.ok()) return s;
    int error = WriteOut(target, relative, bytes, false);
    // An empty `ask` or a refusal leaves EEXIST, which the next line treats as declined, not
    // failed.
    if (error == EEXIST && ask && ask(shown)) error = WriteOut(target, relative, bytes, true);
    if (error == EEXIST) return engine::Status::Ok();  // declined
    if (error != 0) return Failure(shown, error);
    return engine::Status::Ok();
  }

  // `relative` counts this folder too, so at most 128 nested components are made.
  if (relative.size() > kMaxDepth) return Failure(shown, ELOOP);
  std::vector<engine::StoredEntry> listed;
  if (engine::Status s = connection.ListFolder(item.Inside(), &listed); !s.ok()) return s;
  // The folder itself is made even when it is empty.
  Fd made;
  // All of `relative` is opened, which makes this folder itself even when it has no entries.
  if (int error = OpenFolders(target, relative, relative.size(), &made); error != 0)
    return Failure(shown, error);
  engine::Status first;
  const ShownListing children(std::move(listed), item.IsDatabase());
  for (const engine::StoredEntry& child : children.entries()) {
    engine::Status s =
        ExtractAt(connection, item.Child(child.name), child.folder, target, relative, ask);
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

}  // namespace

// `relative` is taken by value, so the pushes and pops of the walk never touch the caller's
// vector.
engine::Status Extract(engine::Connection& connection, const ItemPath& item, bool folder,
                       const std::string& target, std::vector<std::string> relative,
                       const AskReplace& ask) {
  return ExtractAt(connection, item, folder, target, relative, ask);
}

}  // namespace qelix::fendrel
