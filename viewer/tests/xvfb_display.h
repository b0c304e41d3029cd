// A private X display for tests of programs that show windows: Xvfb on the
// first free display number from 90, stopped when the object goes.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qelix::viewer::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() {
    // Display numbers 90 to 189 are tried in turn. The loop stops at the first one whose server
    // comes up; if none does, pid_ stays -1 and ok() is false.
    for (int n = 90; n < 190 && pid_ <= 0; ++n) {
      struct stat st {};
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // A lock file or socket for n means another server holds or held that number, so n is
      // skipped without starting Xvfb.
      if (stat(lock.c_str(), &st) == 0 || stat(socket.c_str(), &st) == 0) continue;
      const std::string display = ":" + std::to_string(n);
      const pid_t child = fork();
      if (child == 0) {
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // This runs only when exec fails, and it leaves the child at once with status 127. _exit
        // skips the atexit handlers and destructors the child inherited.
        _exit(127);
      }
      if (child < 0) return;
      // The socket is polled up to 200 times, 25 ms apart, which is about five seconds for this
      // number.
      for (int i = 0; i < 200; ++i) {
        if (stat(socket.c_str(), &st) == 0) {
          pid_ = child;
          name_ = display;
          return;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;  // lost the race for n
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      // A child without a socket after the wait is sent SIGTERM and waited for, and then the next
      // number is tried.
      if (pid_ <= 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
      }
    }
  }
  ~XvfbDisplay() {
    if (pid_ <= 0) return;
    // The blocking waitpid means the server has exited and been reaped before the object is gone.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Copies are deleted so that only one object holds pid_ and terminates it.
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace qelix::viewer::testing
