/*
 * Finds the creator's log file and appends time-stamped lines to it. Each AppendLog call opens,
 * writes and closes the file, so no handle is kept between calls and a failed open only loses that
 * one line.
 */
#include "creator/creator_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "common/registry/registry.h"

namespace qelix::creator {

std::string CreatorLogPath() {
  auto value = registry::GetValue(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName");
  if (value && value->type == registry::REG_SZ) {
    const std::string& file = value->data;
    const size_t slash = file.find_last_of("/\\");
    // Either slash counts as the folder separator: "logs\engine.log" is cut after the backslash
    // and gives "logs\log.txt". A value without any slash falls through to the home folder.
    if (slash != std::string::npos) return file.substr(0, slash + 1) + "log.txt";
  }
  return registry::QelixHome() + "/log.txt";
}

void AppendLog(const std::string& path, const std::string& text) {
  // A new log is created readable and writable by its owner only (0600). O_APPEND keeps each line
  // at the end of the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::FILE* file = ::fdopen(fd, "ab");
  if (!file) {
    ::close(fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's `local`, so no shared static time buffer is used.
  localtime_r(&now, &local);
  std::fprintf(file, "%02d.%02d.%04d %02d:%02d:%02d %s", local.tm_mday, local.tm_mon + 1,
               local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, text.c_str());
  std::fclose(file);
}

}  // namespace qelix::creator
