// LocalServer: the serving side of local-server activation, used by every
// component host process.
//
// It holds the lock file beside its socket (so one server per socket
// path), listens on the socket, and serves each client on its own thread
// through a host Link, at most `maxClients` at once (a further client is
// closed at once). Each client gets a number, the `client` of its calls'
// context; when a client has gone (it closed, died, or was dropped for not
// reading what it was sent), `clientGone` is told its number after the
// last of its calls has ended. Each client's identity comes from the socket's peer
// credentials: the account "HOSTNAME\user" of the peer's user id. A peer
// whose user is neither this process's user, nor root, nor listed in
// `admitted` (user names or numeric ids) is turned away at once. A peer
// whose user has no name is served, but only the calls `unidentified`
// allows reach its objects; those see a call context without an account.
//
// Run() returns when Stop() is called, or when no client has been
// connected for `idleMs` and `busy` (if given) answers false; by then the
// socket is gone and every client's calls have ended. A `singleUse` server
// (one process per created object) serves only the first client that
// connects: it removes its socket at once and returns when that client
// has gone.
//
// Under a service manager (systemd socket activation) the listening socket
// is handed over ready: `listenFd` is served as it is, its name is neither
// bound nor removed (the manager keeps listening on it after the server
// exits), and the lock still keeps a second server off the same path.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com/call_context.h"
#include "common/com/remote.h"

namespace qelix::com {

inline constexpr int kDefaultMaxClients = 64;

struct LocalServerOptions {
  std::string socketPath;
  int listenFd = -1;  // a listening socket handed over, or -1: bind socketPath
  Link::Factory factory;
  int maxClients = kDefaultMaxClients;
  std::function<void(uint64_t client)> clientGone;
  std::vector<std::string> admitted;
  Link::CallFilter unidentified;
  uint32_t idleMs = 0;  // 0: never exit when idle
  std::function<bool()> busy;
  bool singleUse = false;
};

// The listening socket a service manager handed to this process (the
// socket activation protocol: LISTEN_PID is this process, LISTEN_FDS is 1,
// descriptor 3 is a listening Unix stream socket), with its path; -1 when
// there is none. Clears the protocol's variables so that children do not
// take them for their own.
int ActivatedSocket(std::string* path);

// The call context for a peer user id; `admitted` tells whether it may
// connect at all.
CallContext PeerContext(unsigned uid, const std::vector<std::string>& extra, bool* admitted);

class LocalServer {
 public:
  enum class StartResult { kListening, kAnotherServerRuns, kFailed };

  explicit LocalServer(LocalServerOptions options);
  ~LocalServer();  // stops and joins every client thread
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Takes the lock and binds the socket. When another server holds the
  // lock and answers on the socket, kAnotherServerRuns; a server that is
  // still shutting down is waited for (a few seconds).
  StartResult Start(std::string* error);
  void Run();
  void Stop();
  // Only sets a flag and wakes Run(): safe in a signal handler.
  void RequestStop();
  // Clients connected now.
  int clients() const { return clients_.load(); }

 private:
  struct Client;
  void Serve(int fd, Client& self);
  void ReapFinished();
  // Closes the listening socket and removes its name.
  void CloseListener();

  LocalServerOptions options_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> clients_{0};
  std::atomic<uint64_t> next_client_{0};
  bool served_ = false;  // a client has connected (single use)
  bool owns_name_ = true;  // the socket's name is ours to bind and remove

  struct Client {
    std::thread thread;
    std::weak_ptr<Link> link;
    std::atomic<bool> done{false};
  };
  std::mutex mutex_;
  std::list<Client> running_;
};

}  // namespace qelix::com
