// fendrel: the virtual folder of the databases' stored files.
//
//   fendrel mount [-f] [MOUNTPOINT]   mount the folder (default: the user's
//                                     runtime folder, qelix/browser); -f stays
//                                     in the foreground
//   fendrel unmount [MOUNTPOINT]      unmount it, detaching it when files are open
//   fendrel store --db NAME PATH...   store files and folders in database NAME
//                                     under their full paths
//   fendrel browse [DATABASE[/PATH]]  the browser view (program fendrel-browser)
//
// Exit status: 0 on success, 1 on failure (for store: when a file was not
// stored), 2 for bad usage.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "shellext/fuse/mount.h"
#include "shellext/stored/add_files.h"
#include "shellext/stored/databases.h"
#include "qelix/version.h"

namespace qelix::fendrel {
namespace {

// Set only by the SIGINT handler that StoreCommand installs. The progress callback reads it so
// storing can stop, and the summary and exit status report it. Being a volatile sig_atomic_t makes
// the write from the handler well defined.
volatile std::sig_atomic_t g_interrupted = 0;

constexpr const char* kUsage =
    "usage: fendrel mount [-f] [MOUNTPOINT]\n"
    "       fendrel unmount [MOUNTPOINT]\n"
    "       fendrel store --db NAME PATH...\n"
    "       fendrel browse [DATABASE[/PATH]]\n"
    "       fendrel --help | --version\n";

// Every command parser returns this directly, so bad usage always prints the usage text to stderr
// and exits with 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Exits with 0 only when printf wrote something; a failed write to stdout gives 1.
int Help() {
  return std::printf("%s\nShows the files stored in QELIX databases as folders (FUSE). "
                     "See fendrel(1).\n", kUsage) > 0 ? 0 : 1;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "fendrel: %s\n", message.c_str());
  return 1;
}

// With no operand the default comes from DefaultMountPoint(); MountCommand treats an empty result
// as having no runtime folder.
std::string MountPointArgument(const std::vector<std::string>& rest) {
  return rest.empty() ? DefaultMountPoint() : rest[0];
}

// "-f" may appear anywhere among the operands. Any other argument starting with '-', or more than
// one operand, is bad usage.
int MountCommand(const std::vector<std::string>& args) {
  MountOptions options;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "-f") options.foreground = true;
    else if (!a.empty() && a[0] == '-') return Usage();
    else rest.push_back(a);
  }
  if (rest.size() > 1) return Usage();
  options.mount_point = MountPointArgument(rest);
  if (options.mount_point.empty()) return Fail("no runtime folder for the default mount point; name one");
  std::string error;
  // Mount() fills `error` when it returns nonzero, and that message becomes exit status 1.
  if (Mount(options, &error) != 0) return Fail(error);
  return 0;
}

// Takes no options, so an argument such as "-x" is passed on as the mount point.
int UnmountCommand(const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage();
  const std::string point = MountPointArgument(args);
  std::string error;
  if (Unmount(point, &error) != 0) return Fail(error);
  return 0;
}

// One line on a terminal that says which file is being stored.
class ProgressLine {
 public:
  // Progress is drawn only when stderr (descriptor 2) is a terminal, so redirected output gets no
  // escape codes.
  ProgressLine() : terminal_(isatty(2) != 0) {}
  ~ProgressLine() { Clear(); }
  void Show(size_t number, const std::string& path) {
    if (!terminal_) return;
    std::string line = "[" + std::to_string(number) + "] " + path;
    // A long line keeps its first 36 and last 39 characters around "...". For example, a
    // 100-character line becomes 36 + 3 + 39 = 78 characters.
    if (line.size() > 78) line = line.substr(0, 36) + "..." + line.substr(line.size() - 39);
    // "\r\033[K" returns to column zero and erases the line, so each Show() overwrites the
    // previous one.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    shown_ = true;
  }
  void Clear() {
    // Erases only when something was shown, so a skip message or the summary starts on a clean
    // line. The destructor calls this too.
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }

 private:
  const bool terminal_;
  bool shown_ = false;
};

int StoreCommand(const std::vector<std::string>& args) {
  std::string database;
  std::vector<std::string> paths;
  bool options_done = false;
  // "--" ends the options, so a path starting with '-' can follow it. A trailing "--db" with no
  // value falls to the next branch and is bad usage. A later "--db" replaces an earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") options_done = true;
    else if (!options_done && a == "--db" && i + 1 < args.size()) database = args[++i];
    else if (!options_done && !a.empty() && a[0] == '-') return Usage();
    else paths.push_back(a);
  }
  if (database.empty() || paths.empty()) return Usage();
  // The handler only sets the flag; storing stops when the `cancelled` callback sees it.
  std::signal(SIGINT, [](int) { g_interrupted = 1; });

  ProgressLine line;
  size_t number = 0;
  AddProgress progress;
  // Files are numbered from 1 in the order they are reported.
  progress.file = [&](const std::string& path) { line.Show(++number, path); };
  progress.skipped = [&](const std::string& path, const std::string& why) {
    // The progress line is cleared first so the skip message gets a line of its own.
    line.Clear();
    std::fprintf(stderr, "fendrel: skipped %s: %s\n", path.c_str(), why.c_str());
  };
  progress.cancelled = [] { return g_interrupted != 0; };
  AddCounts counts;
  Databases databases;
  const engine::Status s = databases.With(database, [&](engine::Connection& c) {
    return StoreFullPaths(c, paths, progress, &counts);
  });
  line.Clear();
  // A failure before anything was counted, such as a database that cannot be opened, prints only
  // the error. A failure after some files were handled still prints the summary below.
  if (!s.ok() && counts.stored + counts.skipped + counts.failed == 0) return Fail(s.message());
  if (!s.ok()) std::fprintf(stderr, "fendrel: %s\n", s.message().c_str());
  std::printf("Stored %zu file(s) in %s", counts.stored, database.c_str());
  if (counts.skipped) std::printf(", skipped %zu", counts.skipped);
  if (counts.failed) std::printf(", %zu refused", counts.failed);
  std::printf("%s\n", g_interrupted ? " (interrupted)" : "");
  // Exits with 0 only when nothing was skipped or refused and no interrupt came.
  return counts.skipped + counts.failed == 0 && !g_interrupted ? 0 : 1;
}

int BrowseCommand(char** argv) {
  char self[PATH_MAX];
  // The browser program is looked for in the same folder as this executable. readlink() does not
  // add a terminating NUL, so the length `n` is used explicitly.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Fail("cannot find the browser view");
  std::string program(self, static_cast<size_t>(n));
  program = program.substr(0, program.find_last_of('/') + 1) + "fendrel-browser";
  std::vector<char*> args = {program.data()};
  // The arguments after "browse" are passed on unchanged, after the program path as its argv[0].
  for (char** a = argv; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  // execv() returns only when the program could not be started, so reaching the next line always
  // means failure.
  execv(program.c_str(), args.data());
  return Fail("the browser view is not installed (" + program + ")");
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  // `args` holds the arguments after the command word, without the program name.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help") return Help();
  if (command == "--version") return PrintVersion("fendrel");
  if (command == "mount") return MountCommand(args);
  if (command == "unmount") return UnmountCommand(args);
  if (command == "store") return StoreCommand(args);
  if (command == "browse") return BrowseCommand(argv + 2);
  return Usage();
}

}  // namespace
}  // namespace qelix::fendrel

int main(int argc, char** argv) { return qelix::fendrel::Main(argc, argv); }
