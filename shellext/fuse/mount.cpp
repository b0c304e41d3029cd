/*
 * Mounts and unmounts the FileSystem through libfuse. Mount normalizes the mount point and checks
 * it, then either serves in this process or forks a detached child whose Serve reaches the
 * databases, mounts, and writes "ready" or an error through a pipe that the parent reads until end
 * of file. Unmount and IsMounted work from /proc/self/mountinfo and fusermount3.
 */
#include "shellext/fuse/mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/com/activation.h"

// posix_spawnp in Run passes this process's environment to the spawned program.
extern char** environ;

namespace qelix::fendrel {

namespace {

namespace fs = std::filesystem;

// The mount point as /proc/self/mountinfo writes it: blank, tab, newline
// and backslash as octal escapes.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char code[5];
      // Each escaped character becomes a backslash and three octal digits, so a blank (32) becomes
      // "\040". code[5] leaves room for these four characters and the terminating null.
      std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the outcome of starting to the waiting parent (nothing to do in
// the foreground): "" for ready, otherwise the error.
void Report(int ready_fd, const std::string& error) {
  if (ready_fd < 0) return;
  const std::string message = error.empty() ? "ready" : error;
  // Closing the descriptor after the write lets the parent's read loop reach end of file, and the
  // parent compares the whole message with "ready".
  [[maybe_unused]] ssize_t n = ::write(ready_fd, message.data(), message.size());
  ::close(ready_fd);
}

void DetachStandardStreams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  // After the mount is ready, the background server stops using the standard streams it inherited
  // and points them at /dev/null.
  for (int fd : {0, 1, 2}) ::dup2(null, fd);
  if (null > 2) ::close(null);
}

// Serves until unmounted. `ready_fd` hears when the mount is ready.
int Serve(const MountOptions& options, int ready_fd, std::string* error) {
  Databases databases;
  std::vector<std::string> names;
  // The databases are reached before any mount is attempted, so a missing engine is reported back
  // before anything is mounted.
  if (engine::Status s = databases.Names(&names, true); !s.ok()) {
    *error = s.message();
    Report(ready_fd, *error);
    return 1;
  }
  // The session gets this object's address as its private data, so it must outlive the session,
  // which is destroyed before this function returns.
  FileSystem file_system(databases, options.file_system);

  std::vector<std::string> arguments = {"fendrel", "-o", "fsname=fendrel,subtype=fendrel"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  // The argument strings belong to `arguments`, which must stay alive for as long as libfuse uses
  // argv.
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations& ops = FileSystem::Operations();
  fuse* session = fuse_new(&args, &ops, sizeof ops, &file_system);
  fuse_opt_free_args(&args);
  if (!session) {
    *error = "cannot start the file system";
    Report(ready_fd, *error);
    return 1;
  }
  if (fuse_mount(session, options.mount_point.c_str()) != 0) {
    fuse_destroy(session);
    *error = "cannot mount on " + options.mount_point;
    Report(ready_fd, *error);
    return 1;
  }
  // The handlers make fuse_loop_mt return on a stop signal, so the unmount and destroy below still
  // run.
  fuse_set_signal_handlers(fuse_get_session(session));
  Report(ready_fd, "");
  if (ready_fd >= 0) DetachStandardStreams();

  fuse_loop_config* config = fuse_loop_cfg_create();
  // With clone_fd set to 0, all worker threads read requests from the one session descriptor. At
  // most 10 idle threads are kept.
  fuse_loop_cfg_set_clone_fd(config, 0);
  fuse_loop_cfg_set_idle_threads(config, 10);
  const int served = fuse_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(fuse_get_session(session));
  fuse_unmount(session);
  fuse_destroy(session);
  return served == 0 ? 0 : 1;
}

// Runs `program` with `args` (no shell), its output discarded; its exit
// status, or -1.
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawnp takes char* const[] but does not modify the strings, so the const_cast is needed
  // only for the type.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Death by a signal, like a failed spawn or wait, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string DefaultMountPoint() {
  const std::string runtime = com::RuntimeFolder();
  return runtime.empty() ? "" : runtime + "/browser";
}

bool IsMounted(const std::string& mount_point) {
  std::error_code ec;
  // Normalized and escaped the same way mountinfo prints paths, so it can be compared with the
  // fifth field, the mount point.
  const std::string wanted = Escaped(fs::absolute(mount_point, ec).lexically_normal().string());
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == wanted) return true;
  }
  return false;
}

int Mount(const MountOptions& given, std::string* error) {
  if (given.mount_point.empty()) {
    *error = "no mount point";
    return 1;
  }
  MountOptions options = given;
  std::error_code ec;
  options.mount_point = fs::absolute(given.mount_point, ec).lexically_normal().string();
  // lexically_normal keeps a trailing separator ("/a/b/" stays "/a/b/"), so the separator is
  // removed here, except for "/".
  if (options.mount_point.size() > 1 && options.mount_point.ends_with('/')) options.mount_point.pop_back();
  // Only the default point is created here, as a private folder; a failure is left to the stat
  // check below.
  if (options.mount_point == DefaultMountPoint()) ::mkdir(options.mount_point.c_str(), 0700);
  struct stat st{};
  if (::stat(options.mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = options.mount_point + " is not a folder";
    return 1;
  }
  if (options.foreground) return Serve(options, -1, error);

  int ready[2];
  // O_CLOEXEC keeps the write end out of programs that are executed later, which would otherwise
  // hold it open and stop the parent from seeing end of file.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return 1;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *error = std::strerror(errno);
    return 1;
  }
  // The child starts its own session and moves to "/" so it holds neither the caller's terminal
  // nor its working folder. _exit skips the exit handlers and static destructors of this forked
  // copy. Its error text has already gone through the pipe.
  if (child == 0) {
    ::close(ready[0]);
    ::setsid();
    if (::chdir("/") != 0) _exit(1);
    std::string ignored;
    _exit(Serve(options, ready[1], &ignored));
  }
  ::close(ready[1]);
  std::string message;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(ready[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(chunk, static_cast<size_t>(n));
  }
  ::close(ready[0]);
  // When the message is "ready" the child keeps serving and is not waited for. Otherwise it is
  // ending, so it is reaped here, and an empty message means it closed the pipe without writing.
  if (message == "ready") return 0;
  ::waitpid(child, nullptr, 0);
  *error = message.empty() ? "the file system ended before it was mounted" : message;
  return 1;
}

int Unmount(const std::string& mount_point, std::string* error) {
  if (!IsMounted(mount_point)) {
    *error = mount_point + " is not mounted";
    return 1;
  }
  // A busy mount is detached instead: open files keep it alive, nothing waits.
  if (Run({"fusermount3", "-u", "-q", mount_point}) != 0 && IsMounted(mount_point))
    Run({"fusermount3", "-u", "-z", "-q", mount_point});
  // The answer rests on this last check alone, not on fusermount3's exit status, so -1 from Run
  // for a program that cannot start also ends here.
  if (IsMounted(mount_point)) {
    *error = "cannot unmount " + mount_point;
    return 1;
  }
  return 0;
}

}  // namespace qelix::fendrel
