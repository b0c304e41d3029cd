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
// with the test's environment, stdout and stderr going to out.txt and
// err.txt in `scratch`. With `file_limit`, no file the program or a process
// it starts writes grows past that many bytes: a full disk without
// mounting one.
inline pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   rlim_t file_limit = 0) {
  const std::filesystem::path out = scratch / "out.txt", err = scratch / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (file_limit > 0) {
      const rlimit limit{file_limit, file_limit};
      signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

// Waits for `child` at most `seconds`; a child still running then is killed.
inline Outcome Wait(pid_t child, const std::filesystem::path& scratch, int seconds) {
  Outcome run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return run;
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timed_out && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(scratch / "out.txt");
  run.err = ReadAll(scratch / "err.txt");
  return run;
}

inline Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                          int seconds = 600, rlim_t file_limit = 0) {
  return Wait(Start(args, scratch, file_limit), scratch, seconds);
}

}  // namespace qelix::com::testing
