/*
 * Runs a Unix-socket server that gives each admitted peer its own Link on its own thread. Start
 * takes an exclusive flock on the socket path plus ".lock", then either adopts a listening socket
 * handed in or binds a new one that only the owner can use. Run polls the listener and a wake
 * pipe, starts and reaps client threads, and ends on a stop request, an idle timeout, or the
 * departure of a single-use server's only client. Serve admits peers by their socket credentials,
 * and the shared running_ list is changed only under mutex_.
 */
#include "common/com/local_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/com/activation.h"

namespace qelix::com {

namespace {

using Clock = std::chrono::steady_clock;
// This is how long Start retries the lock while a predecessor may still be shutting down.
constexpr int kPredecessorWaitMs = 5000;

std::string UserName(unsigned uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    return "";
  return found->pw_name;
}

}  // namespace

// The handoff is taken only when LISTEN_PID names this process and LISTEN_FDS is exactly "1". The
// variables are cleared in every case so that child processes do not inherit them. Descriptor 3
// must then be a listening stream socket bound to a filesystem Unix path; an abstract name, which
// starts with a null byte, is refused.
int ActivatedSocket(std::string* path) {
  constexpr int kFirstPassedFd = 3;
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  const bool ours = pid && fds && std::strtol(pid, nullptr, 10) == getpid() &&
                    std::strcmp(fds, "1") == 0;
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (!ours) return -1;
  int listening = 0, type = 0;
  socklen_t length = sizeof listening;
  if (getsockopt(kFirstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
    return -1;
  length = sizeof type;
  if (getsockopt(kFirstPassedFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return -1;
  sockaddr_un addr{};
  length = sizeof addr;
  if (getsockname(kFirstPassedFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      addr.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path) ||
      addr.sun_path[0] == '\0')
    return -1;
  // The reported length can exceed the struct, so it is capped before the path's length is
  // measured.
  const size_t max = std::min<size_t>(length, sizeof addr) - offsetof(sockaddr_un, sun_path);
  *path = std::string(addr.sun_path, strnlen(addr.sun_path, max));
  // This keeps the inherited descriptor out of programs that this process executes.
  fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
  return kFirstPassedFd;
}

CallContext PeerContext(unsigned uid, const std::vector<std::string>& extra, bool* admitted) {
  CallContext context;
  const std::string name = UserName(uid);
  *admitted = uid == geteuid() || uid == 0;
  for (const std::string& e : extra)
    if (e == std::to_string(uid) || (!name.empty() && e == name)) *admitted = true;
  // A user without a passwd entry gets no accountName, which later selects the unidentified call
  // filter.
  if (!name.empty()) context.accountName = AccountNameOf(uid);
  return context;
}

LocalServer::LocalServer(LocalServerOptions options) : options_(std::move(options)) {}

LocalServer::~LocalServer() {
  // Stop closes the live links first, so the joins below do not wait on clients that are still
  // connected.
  Stop();
  std::list<Client> clients;
  {
    std::lock_guard lock(mutex_);
    clients.swap(running_);
  }
  for (Client& c : clients)
    if (c.thread.joinable()) c.thread.join();
  CloseListener();
  // A single-use server's lock is as unique as its socket: nobody needs it.
  if (options_.singleUse && lock_fd_ >= 0) unlink((options_.socketPath + ".lock").c_str());
  // Closing the descriptor releases the flock, so it happens after the socket name and the lock
  // file are removed; a successor cannot start against a half-cleaned server.
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock last
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

LocalServer::StartResult LocalServer::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return StartResult::kFailed;
  };
  const std::string lockPath = options_.socketPath + ".lock";
  lock_fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return fail("cannot open " + lockPath);
  const bool handed_over = options_.listenFd >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kPredecessorWaitMs);
  while (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // A handed-over socket answers whoever holds the lock: only waiting
    // for a predecessor that is shutting down makes sense then.
    const int probe = handed_over ? -1 : ConnectUnixSocket(options_.socketPath);
    if (probe >= 0) {
      close(probe);
      return StartResult::kAnotherServerRuns;
    }
    if (Clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return fail("another server holds " + lockPath);
    }
    usleep(20000);
  }
  // RequestStop writes to this pipe to wake Run out of poll before the 100 ms timeout.
  if (pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
  if (handed_over) {
    listen_fd_ = options_.listenFd;
    // A handed-over listener's name is never unlinked, because this server did not create it.
    owns_name_ = false;
    return StartResult::kListening;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the whole path plus its terminating null.
  if (options_.socketPath.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return fail("socket path too long");
  }
  std::memcpy(addr.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
  unlink(options_.socketPath.c_str());  // left by a server that died
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail("socket");
  // umask 0077 makes the socket file usable only by its owner. The old mask is restored at once
  // because umask applies to the whole process.
  const mode_t old = umask(0077);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0) return fail("cannot bind " + options_.socketPath);
  if (listen(listen_fd_, 64) != 0) return fail("listen");
  return StartResult::kListening;
}

// This takes no lock, so it can be called while another thread holds mutex_.
void LocalServer::RequestStop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
  }
}

void LocalServer::Stop() {
  RequestStop();
  std::lock_guard lock(mutex_);
  for (Client& c : running_)
    if (auto link = c.link.lock()) link->Close();
}

// Finished clients are moved out under the lock and joined afterwards, so a join never holds
// mutex_ while other threads wait.
void LocalServer::ReapFinished() {
  std::list<Client> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      // next is taken before splicing because the splice moves it into finished.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), running_, it);
      it = next;
    }
  }
  for (Client& c : finished) c.thread.join();
}

void LocalServer::CloseListener() {
  if (listen_fd_ < 0) return;
  close(listen_fd_);
  if (owns_name_) unlink(options_.socketPath.c_str());
  listen_fd_ = -1;
}

void LocalServer::Run() {
  auto idleSince = Clock::now();
  while (!stopping_) {
    // A closed listener (-1) is skipped by poll.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, 100);
    ReapFinished();
    if (listen_fd_ >= 0 && (fds[0].revents & POLLIN)) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A single-use server stops listening after its first connection, even if that connection is
      // then refused.
      if (fd >= 0 && options_.singleUse) {
        served_ = true;
        CloseListener();
      }
      // Connections over the limit are closed at once, without their credentials being read.
      if (fd >= 0 && clients_ >= options_.maxClients) {
        close(fd);
      } else if (fd >= 0) {
        ++clients_;
        std::lock_guard lock(mutex_);
        Client& c = running_.emplace_back();
        // c is a node of a std::list, and splicing never moves list nodes, so the thread's
        // reference stays valid until the thread is joined.
        c.thread = std::thread([this, fd, &c] {
          Serve(fd, c);
          // The counter drops before done is set, so a reaped client is never still counted.
          --clients_;
          c.done = true;
        });
      }
    }
    if (served_ && clients_ == 0) break;
    // A connected client, or a busy callback that returns true, restarts the idle timer; an idleMs
    // of 0 disables the timeout.
    if (clients_ > 0 || (options_.busy && options_.busy())) idleSince = Clock::now();
    if (options_.idleMs > 0 &&
        Clock::now() - idleSince >= std::chrono::milliseconds(options_.idleMs))
      break;
  }
  // Stop taking clients before the host winds down; connected ones go too,
  // and their calls finish before Run() returns.
  CloseListener();
  std::list<Client> clients;
  {
    std::lock_guard lock(mutex_);
    for (Client& c : running_)
      if (auto link = c.link.lock()) link->Close();
    clients.swap(running_);
  }
  for (Client& c : clients) c.thread.join();
}

void LocalServer::Serve(int fd, Client& self) {
  ucred cred{};
  socklen_t len = sizeof cred;
  bool admitted = false;
  CallContext context;
  // If the credentials cannot be read, admitted stays false and the peer is dropped.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
    context = PeerContext(cred.uid, options_.admitted, &admitted);
  }
  if (!admitted) {
    close(fd);
    return;
  }
  context.client = ++next_client_;
  // Only peers without an account name get the unidentified filter; identified peers get none.
  const Link::CallFilter filter = context.accountName ? nullptr : options_.unidentified;
  auto link = Link::Host(fd, context, options_.factory, filter);
  {
    std::lock_guard lock(mutex_);
    self.link = link;
  }
  // This catches a Stop that ran after Link::Host but before the link was stored above, which
  // would have missed this link.
  if (stopping_) link->Close();
  link->Serve();
  // The owner is told the client number once the link has stopped serving.
  if (options_.clientGone) options_.clientGone(context.client);
}

}  // namespace qelix::com
