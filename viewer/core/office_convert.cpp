/*
 * Runs LibreOffice to turn a document into PDF and reports either the PDF's path or the reason it
 * failed. FindOffice searches each PATH folder for "soffice", then for "libreoffice". ConvertToPdf
 * builds the argument list, forks, and runs the program directly with all three standard streams
 * on /dev/null. The child gets a process group of its own, so the whole group can be killed. The
 * parent polls every 50 ms until the child exits or the deadline passes. It then kills whatever is
 * left in the group and accepts the result only if the program exited with 0 and left a non-empty
 * "STEM.pdf" in the output folder.
 */
#include "viewer/core/office_convert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "viewer/core/location.h"

namespace qelix::viewer {

namespace {

using Clock = std::chrono::steady_clock;

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Splits PATH at ':' and returns the first folder holding an executable `name`; empty entries are
// skipped rather than meaning the current folder. For "/opt/x::/usr/bin" it tries "/opt/x", skips
// the empty entry, then tries "/usr/bin". An unset or empty PATH falls back to "/usr/bin:/bin".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets the segment after the last ':' be read: find returns npos there, min turns it into
  // size(), and `start` then passes size() to end the loop.
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && Executable(folder + "/" + name)) return folder + "/" + name;
    start = end + 1;
  }
  return "";
}

// "dir/Report 2.doc" -> "Report 2"
std::string Stem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot is part of the name, not an extension: ".profile" stays ".profile", while
  // "a.b.doc" gives "a.b".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string FindOffice() {
  for (const char* name : {"soffice", "libreoffice"}) {
    std::string found = OnPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

Conversion ConvertToPdf(const std::string& office, const std::string& input,
                        const std::string& out_folder, const std::string& profile_folder,
                        uint32_t timeout_ms) {
  Conversion result;
  // The profile folder is passed as a file URL, so it is escaped; a folder named "my office"
  // becomes "my%20office", which LibreOffice decodes back.
  std::vector<std::string> args = {office,
                                   "--headless",
                                   "--norestore",
                                   "--nologo",
                                   "-env:UserInstallation=file://" + EscapeForUrl(profile_folder),
                                   "--convert-to",
                                   "pdf",
                                   "--outdir",
                                   out_folder,
                                   input};
  // The pointers point into `args`, which must stay alive and unchanged until execv. Building them
  // before fork means the child only has to call dup2, setpgid and execv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // O_CLOEXEC closes this descriptor itself at exec. The dup2 copies on 0, 1 and 2 do not inherit
  // the flag, so they stay open in the converter.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    result.error = "cannot open /dev/null";
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Both the child and the parent (below) call setpgid, so the group exists whichever process
    // runs first, before any kill(-child).
    setpgid(0, 0);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    // _exit, not exit, so the forked copy runs none of the parent's exit handlers. Status 127 is
    // non-zero and therefore ends as a failed conversion.
    _exit(127);
  }
  close(null);
  if (child < 0) {
    result.error = "cannot start " + office;
    return result;
  }
  setpgid(child, child);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs; EINTR only means another try on the next
    // round.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      result.error = "lost the converter process";
      return result;
    }
    if (Clock::now() >= deadline) {
      // A negative pid signals the whole group. The blocking waitpid then reaps the child, so no
      // zombie is left. With 120000 ms the message reads "120 s".
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      result.error = "the conversion took longer than " + std::to_string(timeout_ms / 1000) + " s";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // LibreOffice may leave helpers of the conversion behind in its group.
  kill(-child, SIGKILL);
  // For input "dir/Garden notes.doc" the expected file is "OUT/Garden notes.pdf". A zero exit
  // status without that file, or with an empty one, still counts as a failure.
  const std::string pdf = out_folder + "/" + Stem(input) + ".pdf";
  struct stat st {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(pdf.c_str(), &st) != 0 ||
      st.st_size == 0) {
    result.error = "LibreOffice could not convert the document";
    return result;
  }
  result.pdf = pdf;
  return result;
}

}  // namespace qelix::viewer
