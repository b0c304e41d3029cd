// Test support for end-to-end tests: runs one of the project's programs
// with the test's environment and captures what it prints.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qelix::com::testing {

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs args[0] (a path) with the other arguments; stdout and stderr go
// through files in `scratch`. With `file_limit`, no file the program or a
// process it starts writes grows past that many bytes: a full disk without
// mounting one.
inline Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                          rlim_t file_limit = 0) {
  const std::filesystem::path out = scratch / "out.txt", err = scratch / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (file_limit > 0) {
      const rlimit limit{file_limit, file_limit};
      std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead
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
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadWhole(out);
  run.err = ReadWhole(err);
  return run;
}

}  // namespace qelix::com::testing
