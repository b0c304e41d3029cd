/*
 * Appends time-stamped lines to the mail log in the Qelix home directory, opening and closing the
 * file for each line.
 */
#include "retrieval/mail/mail_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "common/registry/registry.h"

namespace qelix::mail {

std::string MailLogPath() { return registry::QelixHome() + "/mail.log"; }

void LogMail(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[80];
  // The stamp reads day.month.year hour:minute:second in local time.
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d ", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  line.append(text);
  line += '\n';
  // One write of the whole line, so lines of several processes never mix.
  const int fd = open(MailLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A log that cannot be opened is passed over silently, so logging never fails its caller.
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace qelix::mail
