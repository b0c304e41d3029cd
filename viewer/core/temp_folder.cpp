/*
 * Keeps one private working folder per process, "vistrel-PID", under a base folder. Path() makes
 * the folder on first use and first sweeps the base for folders left by processes that no longer
 * exist. WriteNew and MakeFolder call Path() and then create uniquely named "KVR…" entries with
 * exclusive creation, retrying on name clashes. DeleteOld and Remove act only once `path_` is set.
 * Remove (also run by the destructor) clears `path_`, so a later Path() makes the folder again.
 */
#include "viewer/core/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "common/desktop/desktop.h"

namespace qelix::viewer {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = "vistrel-";
constexpr std::string_view kNamePrefix = "KVR";
constexpr int kNameTries = 100;

std::string RandomName() {
  // sizeof counts the terminating NUL, so 37 - 2 = 35 is the last index of the 36 characters. Six
  // picks give 36^6, about 2.2 billion, names.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // thread_local gives each thread its own generator, seeded once, so concurrent callers share no
  // state.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string name(kNamePrefix);
  for (int i = 0; i < 6; ++i) name += kChars[pick(random)];
  return name;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  // An empty span returns true at once. A write of 0 bytes counts as failure, so the loop cannot
  // spin without progress.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Removes the folders of viewers whose process has gone.
void RemoveOrphans(const std::string& base) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    const std::string digits = name.substr(kFolderPrefix.size());
    // Only decimal names of at most 9 digits are taken, so std::stol cannot throw or overflow and
    // the value fits a pid_t.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // kill with signal 0 only probes. Only ESRCH (no such process) removes the folder; EPERM, a
    // live process of another user, keeps it, and our own pid is never touched.
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

TempFolder::TempFolder(std::string base) : base_(std::move(base)) {}

TempFolder::~TempFolder() { Remove(); }

const std::string& TempFolder::Path() {
  if (!path_.empty()) return path_;
  const std::string base = base_.empty() ? desktop::PrivateTempFolder() : base_;
  // On failure `path_` stays empty, and every later call tries again.
  if (base.empty() || !desktop::MakePrivateFolder(base)) return path_;
  RemoveOrphans(base);
  // For base "/tmp/q" and pid 4321 the folder is "/tmp/q/vistrel-4321". The sweep runs before it
  // is made and skips our own pid.
  const std::string path = base + "/" + std::string(kFolderPrefix) + std::to_string(getpid());
  if (desktop::MakePrivateFolder(path)) path_ = path;
  return path_;
}

std::string TempFolder::WriteNew(std::string_view extension, std::span<const uint8_t> bytes) {
  if (Path().empty()) return "";
  for (int i = 0; i < kNameTries; ++i) {
    const std::string file = path_ + "/" + RandomName() + std::string(extension);
    // O_EXCL with O_NOFOLLOW fails on any existing name, symlinks included, so data never goes
    // into a file that was already there. EEXIST moves on to the next name; any other error gives
    // up.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "";
    const bool written = WriteAll(fd, bytes);
    // close is checked too, since a write error can surface there. A partly written file is
    // unlinked instead of being returned.
    if (close(fd) == 0 && written) return file;
    unlink(file.c_str());
    return "";
  }
  return "";
}

std::string TempFolder::MakeFolder() {
  if (Path().empty()) return "";
  for (int i = 0; i < kNameTries; ++i) {
    const std::string folder = path_ + "/" + RandomName();
    // Same clash handling as WriteNew: EEXIST tries a new name, any other mkdir error returns
    // empty.
    if (mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return "";
  }
  return "";
}

void TempFolder::DeleteOld() {
  if (path_.empty()) return;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_, ec)) {
    // Only "KVR" entries go. Other names inside, such as a LibreOffice profile folder "office" or
    // a copied "Garden notes.doc", are kept.
    if (!entry.path().filename().string().starts_with(kNamePrefix)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void TempFolder::Remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Errors are ignored, but `path_` is cleared anyway, so the next Path() makes the folder again.
  fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace qelix::viewer
