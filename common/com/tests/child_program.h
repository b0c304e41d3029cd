// Test support for running programs as children: their standard output and
// error go to files in a scratch folder and are read back; a child that
// runs past its time limit is killed and reported as timed out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qelix::com::testing {

struct Outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  bool timed_out = false;
  std::string out, err;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Starts `args` (no shell; a name without a slash is looked up in PATH)
// with the test's environment, stdout going to `out` and stderr to `err`
// (both to one file when they name the same), each made anew or, with
// `append`, added to. With `file_limit`, no file the program or a process
// it starts writes grows past that many bytes: a full disk without
// mounting one.
inline pid_t StartWithOutput(const std::vector<std::string>& args, const std::filesystem::path& out,
                             const std::filesystem::path& err, bool append = false, rlim_t file_limit = 0) {
  const pid_t child = fork();
  if (child == 0) {
    if (file_limit > 0) {
      const rlimit limit{file_limit, file_limit};
      signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    const int o = open(out.c_str(), mode, 0600);
    const int e = err == out ? o : open(err.c_str(), mode, 0600);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// StartWithOutput into out.txt and err.txt in `scratch`.
inline pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   rlim_t file_limit = 0) {
  return StartWithOutput(args, scratch / "out.txt", scratch / "err.txt", false, file_limit);
}

// Waits for `child` at most `seconds`; a child still running then is
// killed. Its exit status, or -1 when it did not exit normally.
inline int WaitForExit(pid_t child, int seconds, bool* timed_out = nullptr) {
  if (timed_out) *timed_out = false;
  if (child < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      if (timed_out) *timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// WaitForExit, then what the child wrote to out.txt and err.txt in
// `scratch`.
inline Outcome Wait(pid_t child, const std::filesystem::path& scratch, int seconds) {
  Outcome run;
  run.status = WaitForExit(child, seconds, &run.timed_out);
  run.out = ReadAll(scratch / "out.txt");
  run.err = ReadAll(scratch / "err.txt");
  return run;
}

inline Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                          int seconds = 600, rlim_t file_limit = 0) {
  return Wait(Start(args, scratch, file_limit), scratch, seconds);
}

// Runs a program to its end with its stdout and stderr added to `log`;
// its exit status, or -1.
inline int RunLogged(const std::vector<std::string>& args, const std::filesystem::path& log,
                     int seconds = 600) {
  return WaitForExit(StartWithOutput(args, log, log, true), seconds);
}

}  // namespace qelix::com::testing
