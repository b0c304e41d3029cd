/*
 * Runs pdftotext in a forked child writing to a pipe, collects all its output into `text`, then
 * reaps the child.
 */
#include "bench/pdf/peer.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qelix::pdf::bench {

bool RunPdftotext(const std::string& path, std::string& text, bool raw) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (raw) {
      execlp("pdftotext", "pdftotext", "-q", "-raw", "-enc", "UTF-8", path.c_str(), "-", static_cast<char*>(nullptr));
    } else {
      execlp("pdftotext", "pdftotext", "-q", "-enc", "UTF-8", path.c_str(), "-", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // Without closing the parent's write end, read would never see end of file.
  close(fds[1]);
  text.clear();
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Status 127 means exec failed; pdftotext's own error exits still return true.
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace qelix::pdf::bench
