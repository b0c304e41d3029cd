#include "common/desktop/desktop.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qelix::desktop {

bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

std::string PrivateTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  folder += "qelix-" + std::to_string(getuid());
  return MakePrivateFolder(folder) ? folder : std::string();
}

void OpenWithXdgOpen(const std::string& target) {
  const std::string argument = target.starts_with("-") ? "./" + target : target;
  const char* argv[] = {"xdg-open", argument.c_str(), nullptr};
  // The intermediate child exits at once, so the opener is never left as a
  // zombie of the caller.
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      setsid();
      execvp(argv[0], const_cast<char* const*>(argv));
    }
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

}  // namespace qelix::desktop
