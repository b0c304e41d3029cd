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

std::mutex g_path_mutex;
std::string g_path;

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
  std::lock_guard lock(g_path_mutex);
  g_path = std::move(path);
}

std::string EngineLogPath() {
  std::lock_guard lock(g_path_mutex);
  return g_path;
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
  std::string path = EngineLogPath();
  if (path.empty() || !format) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::string entry = LogPrefix(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
  entry += Format(format, args);

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > kLogTruncateAbove) {
    ::close(fd);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
  }
  WriteAll(fd, entry);
  ::close(fd);
}

void EngineLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineLogV(format, args);
  va_end(args);
}

}  // namespace qelix::base
