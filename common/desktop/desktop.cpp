/*
 * Gives programs a user-owned temporary folder and a way to start programs that outlive the
 * caller. StartDetached forks twice so the started program is never the caller's child. It learns
 * through a close-on-exec pipe whether exec succeeded.
 */
#include "common/desktop/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qelix::desktop {

bool MakePrivateFolder(const std::string& path) {
  // A folder that already existed is accepted only after these checks: lstat does not follow a
  // symbolic link, and no group or other permission bits may be set.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

std::string PrivateTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  folder += "qelix-" + std::to_string(getuid());
  return MakePrivateFolder(folder) ? folder : std::string();
}

bool StartDetached(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The grandchild reports a failed exec through the pipe; a successful
  // exec closes it unwritten. The intermediate child exits at once.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // Only the intermediate child is ever the caller's child, and it is reaped right here.
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      setsid();
      execvp(argv[0], argv.data());
    }
    // Reached when exec failed (grandchild 0, exit 127) or the second fork failed (-1, exit 0);
    // both write errno.
    if (grandchild <= 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
    }
    _exit(grandchild == 0 ? 127 : 0);
  }
  close(report[1]);
  if (child > 0) waitpid(child, nullptr, 0);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // Reading 0 bytes means the write ends closed unwritten, so exec succeeded; a failed first fork
  // leaves child at -1 and gives false.
  return child > 0 && n == 0;
}

void OpenWithXdgOpen(const std::string& target) {
  StartDetached({"xdg-open", target.starts_with("-") ? "./" + target : target});
}

}  // namespace qelix::desktop
