#include "engine/http/document_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "common/registry/registry.h"
#include "engine/base/log.h"
#include "engine/base/tick.h"
#include "engine/http/request.h"
#include "engine/http/request_handler.h"

namespace qelix::http {

using base::EngineLog;

namespace {

// Larger than the historical 5: with many short connections a full queue
// drops connection attempts, which then wait a second to retry.
// Room for bursts of connections (a page with many pictures, a crowd of
// clients) beyond what is open at once, so that they wait instead of being
// refused by the kernel.
constexpr int kBacklog = 1024;
constexpr size_t kReadPiece = 1000;
constexpr uint32_t kSweepMs = 100;
// How long accepting pauses when the process has no descriptor left.
constexpr uint32_t kAcceptBackoffMs = 250;
// When every connection is taken, one that has sent part of a request and
// then nothing for kEvictPartMs, or nothing at all for kEvictSilentMs, is
// refused to make room for a waiting client: idle or half-sent connections
// cannot lock the server's clients out. A silent one gets longer, as a
// client on a busy machine may write its request a while after connecting.
constexpr uint32_t kEvictPartMs = 250;
constexpr uint32_t kEvictSilentMs = 2000;
constexpr size_t kCookieBytes = 16;

struct Connection {
  int fd = -1;
  std::string request;
  Reply reply;       // header, then body
  size_t sent = 0;   // bytes of header and body sent so far
  bool replying = false;
  uint32_t started = 0;   // tick count at accept
  uint32_t heard = 0;     // tick count of the last request bytes (or accept)
  uint32_t progress = 0;  // tick count of the last piece the client took
};

// 16 random bytes in hexadecimal; empty when no randomness is to be had
// (the cookie then exempts nothing).
std::string RandomCookie() {
  uint8_t bytes[kCookieBytes];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string out;
  for (uint8_t b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

// The next piece of a reply after `sent` bytes: the rest of the header and
// the body that follows it, kSendPiece bytes at most. Returns the iovec
// count (0 when everything is sent).
int NextPiece(const Reply& reply, size_t sent, iovec (&iov)[2], size_t* length) {
  const std::string& head = reply.header;
  const std::span<const uint8_t> body = reply.body();
  int count = 0;
  size_t room = kSendPiece;
  if (sent < head.size()) {
    const size_t n = std::min(room, head.size() - sent);
    iov[count++] = {const_cast<char*>(head.data() + sent), n};
    room -= n;
  }
  const size_t at = sent > head.size() ? sent - head.size() : 0;
  if (room > 0 && at < body.size()) {
    const size_t n = std::min(room, body.size() - at);
    iov[count++] = {const_cast<uint8_t*>(body.data() + at), n};
    room -= n;
  }
  *length = kSendPiece - room;
  return count;
}

bool HeaderComplete(const std::string& request) {
  return request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos;
}

}  // namespace

ServerSettings LoadServerSettings() {
  using registry::Hive;
  ServerSettings s;
  if (auto address = registry::GetString(Hive::kLocalMachine, "Software\\KVR", "HttpAddress"))
    s.address = *address;
  if (auto port = registry::GetDword(Hive::kLocalMachine, "Software\\KVR", "HttpPort"))
    if (*port <= 0xFFFF) s.port = static_cast<uint16_t>(*port);
  s.keys = LoadTokenKeys();
  return s;
}

DocumentServer::DocumentServer(std::shared_ptr<DocumentSource> source, ServerSettings settings)
    : source_(std::move(source)), settings_(std::move(settings)), cookie_(RandomCookie()) {}

DocumentServer::~DocumentServer() { Stop(); }

bool DocumentServer::Start() {
  EngineLog("Message Thread started...\n");
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  int family = AF_INET;
  if (inet_pton(AF_INET, settings_.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(settings_.port);
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, settings_.address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(settings_.port);
    len = sizeof *v6;
  } else {
    EngineLog("Soket creation error: %d\n", EINVAL);
    return false;
  }
  listen_fd_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (listen_fd_ >= 0) setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    EngineLog("Soket creation error: %d\n", errno);
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  if (listen(listen_fd_, kBacklog) != 0) {
    EngineLog("Soket listen error: %d\n", errno);
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  EngineLog("Soket started...\n");
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.fd = wake_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void DocumentServer::Stop() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listen_fd_, &epoll_fd_, &wake_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void DocumentServer::Loop() {
  RequestHandler handler(*source_, settings_.keys, cookie_);
  std::map<int, Connection> connections;
  bool accepting = true;
  uint32_t resumeAt = 0;  // tick count before which accepting stays paused
  auto setAccepting = [&](bool on) {
    if (on == accepting) return;
    accepting = on;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    epoll_ctl(epoll_fd_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listen_fd_, &ev);
  };
  auto drop = [&](int fd) {
    close(fd);  // also takes it out of the epoll set
    connections.erase(fd);
    open_ = connections.size();
  };
  // Sends what the socket takes now, one piece per send (the pieces but the
  // last flagged so that the kernel may join them into full segments);
  // true when the connection is done.
  auto pump = [&](Connection& c) {
    const size_t total = c.reply.header.size() + c.reply.bodySize;
    for (;;) {
      iovec iov[2];
      size_t piece = 0;
      const int count = NextPiece(c.reply, c.sent, iov, &piece);
      if (count == 0) return true;
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(count);
      const int more = c.sent + piece < total ? MSG_MORE : 0;
      const ssize_t n = sendmsg(c.fd, &msg, MSG_NOSIGNAL | more);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        if (errno == EINTR) continue;
        EngineLog("Error sending: %d\n", errno);
        return true;
      }
      c.sent += static_cast<size_t>(n);
      c.progress = base::TickCount();
    }
  };
  auto respond = [&](Connection& c) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    getsockname(c.fd, reinterpret_cast<sockaddr*>(&local), &len);
    char text[INET6_ADDRSTRLEN] = "";
    uint16_t port = 0;
    if (local.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&local);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&local);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    }
    if (HeaderComplete(c.request)) {
      c.reply = handler.Handle(c.request, text, port, base::TickCount());
    } else {
      c.reply.header = std::string(kRefusal);
      c.reply.refused = true;
    }
    c.request.clear();
    c.request.shrink_to_fit();
    c.replying = true;
    c.progress = base::TickCount();
    if (pump(c)) {
      drop(c.fd);
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
  };

  // Reads what has arrived of a connection's request and answers it when
  // it is whole (or too long, or the peer stopped sending); a peer that
  // closed without asking anything is dropped.
  auto readRequest = [&](Connection& c) {
    bool closed = false;
    for (;;) {
      char buf[kReadPiece];
      const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
      if (got > 0) {
        c.request.append(buf, static_cast<size_t>(got));
        c.heard = base::TickCount();
        if (c.request.size() > kMaxRequestBytes || HeaderComplete(c.request)) break;
        continue;
      }
      if (got == 0) closed = true;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        EngineLog("Error reading socket, %d\n", errno);
        closed = true;
      }
      break;
    }
    if (c.request.size() > kMaxRequestBytes || HeaderComplete(c.request) ||
        (closed && !c.request.empty())) {
      respond(c);
    } else if (closed) {
      drop(c.fd);
    }
  };
  // Makes room when every connection is taken: refuses the connection that
  // has been quiet longest beyond its limit (after taking in whatever it sent
  // meanwhile).
  auto evictIdle = [&](uint32_t now) {
    auto overdue = [now](const Connection& c) -> int64_t {
      const uint32_t limit = c.request.empty() ? kEvictSilentMs : kEvictPartMs;
      return static_cast<int64_t>(now - c.heard) - limit;
    };
    for (;;) {
      Connection* oldest = nullptr;
      for (auto& [fd, c] : connections)
        if (!c.replying && (!oldest || overdue(c) > overdue(*oldest))) oldest = &c;
      if (!oldest || overdue(*oldest) < 0) return;
      const size_t before = oldest->request.size();
      const int fd = oldest->fd;
      readRequest(*oldest);
      auto it = connections.find(fd);
      if (it == connections.end() || it->second.replying) return;  // answered or gone
      if (it->second.request.size() == before) return respond(it->second);
    }
  };

  epoll_event events[64];
  uint32_t lastSweep = base::TickCount();
  while (!stopping_) {
    const int n = epoll_wait(epoll_fd_, events, 64, static_cast<int>(kSweepMs));
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_fd_) continue;
      if (fd == listen_fd_) {
        while (accepting) {
          if (connections.size() >= settings_.maxConnections) evictIdle(base::TickCount());
          if (connections.size() >= settings_.maxConnections) {
            setAccepting(false);  // the rest wait in the listen queue
            break;
          }
          const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
              // The pending client stays queued; trying again at once
              // would only spin.
              EngineLog("Sock Accepting: %d\n", errno);
              setAccepting(false);
              resumeAt = base::TickCount() + kAcceptBackoffMs;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
              EngineLog("Sock Accepting: %d\n", errno);
            }
            break;
          }
          // Pieces flagged MSG_MORE are held back until the last one,
          // which then goes out at once.
          const int on = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          Connection& c = connections[client];
          c.fd = client;
          c.started = c.heard = base::TickCount();
          open_ = connections.size();
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP;
          ev.data.fd = client;
          epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, client, &ev);
        }
        continue;
      }
      auto it = connections.find(fd);
      if (it == connections.end()) continue;
      Connection& c = it->second;
      if (c.replying) {
        if ((events[i].events & (EPOLLERR | EPOLLHUP)) || pump(c)) drop(fd);
        continue;
      }
      readRequest(c);
    }
    const uint32_t now = base::TickCount();
    if (!accepting && connections.size() < settings_.maxConnections &&
        static_cast<int32_t>(now - resumeAt) >= 0)
      setAccepting(true);
    if (now - lastSweep < kSweepMs) continue;
    lastSweep = now;
    // Connections that never finish their request are refused; those that
    // take nothing of their reply are dropped.
    std::vector<int> late, stalled;
    for (auto& [fd, c] : connections) {
      if (!c.replying && now - c.started > kRequestTimeoutMs) late.push_back(fd);
      if (c.replying && now - c.progress > settings_.sendTimeoutMs) stalled.push_back(fd);
    }
    for (int fd : late) respond(connections[fd]);
    for (int fd : stalled) drop(fd);
    if (!accepting && static_cast<int32_t>(now - resumeAt) >= 0) {
      if (connections.size() >= settings_.maxConnections) evictIdle(now);
      if (connections.size() < settings_.maxConnections) setAccepting(true);
    }
  }
  for (auto& [fd, c] : connections) close(fd);
  open_ = 0;
}

}  // namespace qelix::http
