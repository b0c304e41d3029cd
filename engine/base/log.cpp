#include "engine/base/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qelix::base {

namespace {

// A writer far behind (a stalled disk) holds callers up once this much
// waits, rather than memory growing without bound.
constexpr size_t kMostPending = 1 << 20;

// The log file is kept open between entries; before each write the path
// is looked at again, so entries go to the file that the path names now:
// a file removed, moved away or replaced is created anew, and one above
// the limit is started afresh. O_APPEND and one write per batch of whole
// entries keep entries of several threads and processes whole.
struct LogFile {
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
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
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

  void Write(const std::string& data) {
    if (path.empty() || !Ready()) return;
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = ::write(fd, data.data() + done, data.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
};

// Callers format their entries and queue them; one writer thread appends
// them in queue order, so a caller never waits for the disk. Entries are
// written directly by the caller once the process has begun to exit
// (after the queue is flushed) and in a child forked without exec, which
// has no writer thread.
struct Log {
  std::mutex mutex;                 // guards the members below up to `file`
  std::condition_variable work;     // the writer waits for entries
  std::condition_variable written;  // flushers and held-up callers wait for the writer
  std::string path;                 // where entries queued now go; empty: logging off
  std::string pending;              // whole entries, in order
  uint64_t queued = 0;              // entries queued so far
  uint64_t done = 0;                // of them, written (or given up) so far
  bool writer = false;
  bool direct = false;

  std::mutex file_mutex;  // guards `file`
  LogFile file;
};

// Never destroyed: entries may come from other objects' destructors.
Log& TheLog() {
  static Log* log = new Log;
  return *log;
}

void WriterLoop(Log& log) {
  std::string batch;
  std::unique_lock lock(log.mutex);
  for (;;) {
    log.work.wait(lock, [&] { return !log.pending.empty(); });
    batch.clear();
    batch.swap(log.pending);
    const uint64_t upto = log.queued;
    lock.unlock();
    {
      std::lock_guard file_lock(log.file_mutex);
      log.file.Write(batch);
    }
    lock.lock();
    log.done = upto;
    log.written.notify_all();
  }
}

void AtExit() {
  FlushEngineLog();
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.direct = true;
}

void BeforeFork() {
  Log& log = TheLog();
  log.mutex.lock();
  log.file_mutex.lock();
}

void AfterForkInParent() {
  Log& log = TheLog();
  log.file_mutex.unlock();
  log.mutex.unlock();
}

// The parent's writer still writes what was queued before the fork.
void AfterForkInChild() {
  Log& log = TheLog();
  log.pending.clear();
  log.done = log.queued;
  log.writer = false;
  log.direct = true;
  log.file_mutex.unlock();
  log.mutex.unlock();
}

// Called with `log.mutex` held. False when no thread could be started.
bool StartWriter(Log& log) {
  static const bool hooks = [] {
    std::atexit(AtExit);
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return true;
  }();
  (void)hooks;
  try {
    std::thread([&log] { WriterLoop(log); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  log.writer = true;
  return true;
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

}  // namespace

void SetEngineLogPath(std::string path) {
  Log& log = TheLog();
  {
    std::lock_guard lock(log.mutex);
    if (path == log.path) return;
  }
  FlushEngineLog();
  std::lock_guard lock(log.mutex);
  std::lock_guard file_lock(log.file_mutex);
  log.path = path;
  log.file.Close();
  log.file.path = std::move(path);
}

std::string EngineLogPath() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  return log.path;
}

void FlushEngineLog() {
  Log& log = TheLog();
  std::unique_lock lock(log.mutex);
  const uint64_t target = log.queued;
  log.written.wait(lock, [&] { return log.done >= target; });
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
  Log& log = TheLog();
  {
    std::lock_guard lock(log.mutex);
    if (log.path.empty()) return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::string entry = LogPrefix(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
  entry += Format(format, args);

  std::unique_lock lock(log.mutex);
  if (log.path.empty()) return;
  if (!log.direct && !log.writer && !StartWriter(log)) log.direct = true;
  if (log.direct) {
    ++log.queued;
    ++log.done;
    std::lock_guard file_lock(log.file_mutex);
    log.file.Write(entry);
    return;
  }
  log.written.wait(lock, [&] { return log.pending.size() < kMostPending; });
  const bool was_empty = log.pending.empty();
  log.pending += entry;
  ++log.queued;
  if (was_empty) log.work.notify_one();
}

void EngineLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineLogV(format, args);
  va_end(args);
}

}  // namespace qelix::base
