// Store files: locking, atomic replacement, reading.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/registry/registry.h"

namespace qelix::registry {

namespace {

namespace fs = std::filesystem;

// The stores name programs to start and libraries to load: one that
// another account could have written is not taken.
int CheckOwnership(int fd) {
  // Checks the opened descriptor rather than the path, so the file checked is the file read.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // Refuses directories and other non-regular files, files owned by another effective uid, and
  // files with the group or other write bit set.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
    return EACCES;
  return 0;
}

int ReadWhole(const std::string& path, std::string* out) {
  out->clear();
  // O_NOFOLLOW makes open fail, with ELOOP as the tests expect, when the store's own name is a
  // symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (int err = CheckOwnership(fd)) {
    ::close(fd);
    return err;
  }
  // Reads in 64 KiB chunks until end of file, retrying a read interrupted by a signal.
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

// Partial writes are continued from where they stopped, and interrupted ones are retried.
int WriteWhole(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

// The stores hold private values (the document server's token secret
// among them): their folder is the user's alone.
int EnsureFolder(const std::string& file) {
  const std::string folder = fs::path(file).parent_path().string();
  // Creates each ancestor folder of the store 0700, starting after the leading '/': for
  // "/h/q/registry/user" it makes "/h", "/h/q", then "/h/q/registry". Existing folders are
  // accepted and their modes left unchanged.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

int ReadImage(const std::string& path, HiveData* out) {
  std::string text;
  int err = ReadWhole(path, &text);
  // No store yet counts as an empty one.
  if (err == ENOENT) {
    *out = HiveData();
    return 0;
  }
  if (err) return err;
  auto parsed = HiveData::Parse(text);
  if (!parsed) return EINVAL;
  *out = std::move(*parsed);
  return 0;
}

// Exclusive writer lock held for the lifetime of the object.
class WriterLock {
 public:
  // The lock lives in its own ".lock" file, because renaming a new store into place must not drop
  // the lock. O_NOFOLLOW stops a link planted there from creating or locking another file. flock
  // blocks until other writers release it.
  explicit WriterLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }
  ~WriterLock() {
    // The lock is also released when the holding process dies, so a killed writer does not block
    // later ones.
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

// Falls back from QELIX_HOME to HOME, then to the password database; with none of them the result
// is "/.local/share/qelix".
std::string QelixHome() {
  const char* home = std::getenv("QELIX_HOME");
  if (home && *home) return home;
  const char* user_home = std::getenv("HOME");
  std::string base = user_home && *user_home ? user_home : "";
  if (base.empty()) {
    passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_dir) base = pw->pw_dir;
  }
  return base + "/.local/share/qelix";
}

std::string HivePath(Hive hive) {
  return QelixHome() + (hive == Hive::kLocalMachine ? "/registry/machine" : "/registry/user");
}

int Read(Hive hive, HiveData* out) {
  if (!out) return EINVAL;
  return ReadImage(HivePath(hive), out);
}

// Order matters. The image is read under the lock, so concurrent changes are not lost, and a
// damaged or foreign store returns its error before `change` runs, so it is never overwritten.
// Readers take no lock and rely on the rename being atomic.
int Update(Hive hive, const std::function<bool(HiveData&)>& change) {
  const std::string path = HivePath(hive);
  if (int err = EnsureFolder(path)) return err;
  WriterLock lock(path + ".lock");
  if (lock.error()) return lock.error();

  HiveData image;
  if (int err = ReadImage(path, &image)) return err;
  if (!change(image)) return 0;

  // A fresh temporary file of our own (mode 0600), never one that is
  // already there under a known name.
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the Xs with a unique name and creates the file exclusively with mode 0600.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = WriteWhole(fd, image.Serialize());
  // The data reaches the disk before the rename makes the file visible as the store.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  // rename replaces the store in one step, so a reader opens either the old file or the new one.
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // Make the rename itself durable.
  int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// Any read error, such as a damaged or foreign store, counts as the key being absent.
bool KeyExists(Hive hive, std::string_view key) {
  HiveData image;
  return Read(hive, &image) == 0 && image.HasKey(key);
}

std::optional<Value> GetValue(Hive hive, std::string_view key, std::string_view name) {
  HiveData image;
  if (Read(hive, &image) != 0) return std::nullopt;
  const Value* v = image.Get(key, name);
  return v ? std::optional<Value>(*v) : std::nullopt;
}

// Only REG_SZ values count; a DWORD under the name yields nullopt.
std::optional<std::string> GetString(Hive hive, std::string_view key, std::string_view name) {
  auto v = GetValue(hive, key, name);
  if (!v || v->type != REG_SZ) return std::nullopt;
  return v->data;
}

std::optional<uint32_t> GetDword(Hive hive, std::string_view key, std::string_view name) {
  auto v = GetValue(hive, key, name);
  return v ? v->AsDword() : std::nullopt;
}

int SetValue(Hive hive, std::string_view key, std::string_view name, Value value) {
  return Update(hive, [&](HiveData& image) {
    image.Set(key, name, std::move(value));
    return true;
  });
}

}  // namespace qelix::registry
