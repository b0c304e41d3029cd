// ReadWait: how a MessageReader waits for bytes that have not arrived.
//
// In a quick exchange of small messages (a client calling in a loop, the
// host answering) the answer comes within microseconds. Sleeping in recv
// costs more than that when the CPUs are otherwise idle: the sleeper's CPU
// goes idle too and must be woken, once per message on each side. So a
// reader first spins for at most kSpin: non-blocking reads with short CPU
// pauses between them; then it blocks in recv.
//
// Spinning pays only while the peer runs at the same time on another CPU.
// On a loaded machine it often does not (the kernel may even run both ends
// on one CPU, where a spin only delays the answer), so a spin that runs
// out makes the reader skip spinning for a number of waits that doubles
// with each further miss (up to kMaxSkip) and shrinks back on successes.
// Only half as many readers of a process as there are CPUs spin at once
// (at least one), so that many links together never keep the CPUs from
// the threads that do the work. An idle link blocks in one recv and costs
// no CPU.
//
// Use: Begin() before reading toward bytes not yet buffered; recv with
// RecvFlags(); Missed() after a read that found nothing (EAGAIN); Got()
// after a read that brought bytes; End() when the reading stops, however
// it ends. One reader thread at a time.
#pragma once

#include <sys/socket.h>

#include <chrono>

namespace qelix::com {

class ReadWait {
 public:
  static constexpr std::chrono::microseconds kSpin{15};
  static constexpr int kMaxSkip = 1024;

  void Begin();
  // MSG_DONTWAIT while the spin lasts, 0 (block) otherwise.
  int RecvFlags() const { return spinning_ ? MSG_DONTWAIT : 0; }
  void Missed();
  void Got();
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  bool spinning_ = false;  // holds one of the process's spin places
  Clock::time_point start_;
  int misses_ = 0;  // recent spins that ran out, less those that did not
  int skip_ = 0;    // waits left to block at once
};

}  // namespace qelix::com
