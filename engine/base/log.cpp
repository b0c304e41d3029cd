#include "engine/base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace qelix::base {

namespace {

// The log file is kept open between entries; before each entry the path
// is looked at again, so the entry goes to the file that the path names
// now: a file removed, moved away or replaced is created anew, and one
// above the limit is started afresh. O_APPEND and one write per entry
// keep entries of several threads and processes whole.
struct LogFile {
  std::mutex mutex;
  std::string path;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Opens the path (creating it, or emptying it with `truncate`) and
  // notes which file it is. False when it cannot be opened.
  bool Open(bool truncate) {
    Close();
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      Close();
      return false;
    }
    device = st.st_dev;
    inode = st.st_ino;
    return true;
  }

  // Makes `fd` the file the path names now, started afresh when it has
  // grown beyond the limit.
  bool Ready() {
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && st.st_size > kLogTruncateAbove) return Open(true);
    if (!exists || fd < 0 || st.st_dev != device || st.st_ino != inode) return Open(false);
    return true;
  }
};

LogFile& Log() {
  static LogFile log;
  return log;
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  return std::string(buf.data(), static_cast<size_t>(n));
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

void SetEngineLogPath(std::string path) {
  LogFile& log = Log();
  std::lock_guard lock(log.mutex);
  if (path == log.path) return;
  log.Close();
  log.path = std::move(path);
}

std::string EngineLogPath() {
  LogFile& log = Log();
  std::lock_guard lock(log.mutex);
  return log.path;
}

std::string LogPrefix(long long unix_seconds, int milliseconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d:%03d\t", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                milliseconds);
  return buf;
}

void EngineLogV(const char* format, va_list args) {
  if (!format) return;
  LogFile& log = Log();
  {
    std::lock_guard lock(log.mutex);
    if (log.path.empty()) return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::string entry = LogPrefix(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
  entry += Format(format, args);

  std::lock_guard lock(log.mutex);
  if (log.path.empty() || !log.Ready()) return;
  WriteAll(log.fd, entry);
}

void EngineLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineLogV(format, args);
  va_end(args);
}

}  // namespace qelix::base
