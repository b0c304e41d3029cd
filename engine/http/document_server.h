// DocumentServer: the engine's HTTP/1.0 server of attached files, one
// thread with an event loop over non-blocking sockets.
//
// It listens on the address and port of its settings (HKEY_LOCAL_MACHINE
// "Software\KVR" values "HttpAddress", default "127.0.0.1", and
// "HttpPort", default 8123; backlog 5) and answers one request per
// connection: the request is read up to the blank line ending its header
// (at most kMaxRequestBytes; a longer one, or one that does not end within
// kRequestTimeoutMs, is refused), the reply is sent in pieces of at most
// 10000 bytes as the socket takes them, then the connection is closed.
//
// A slow client holds only its own connection: at most `maxConnections`
// are open at once (further clients wait in the listen queue); when all
// are taken, the one that has waited longest for a request it has not
// finished sending is refused to let a waiting client in; a client that
// takes nothing of its reply for `sendTimeoutMs` is dropped; and when
// the process runs out of descriptors the server stops accepting for a
// moment instead of spinning. The cookie it sets is a random secret of
// the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/http/access_token.h"
#include "engine/http/document_source.h"

namespace qelix::http {

inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr uint32_t kRequestTimeoutMs = 10000;
inline constexpr size_t kSendPiece = 10000;
inline constexpr uint16_t kDefaultPort = 8123;
inline constexpr size_t kDefaultMaxConnections = 64;
inline constexpr uint32_t kDefaultSendTimeoutMs = 30000;

struct ServerSettings {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultPort;
  TokenKeys keys;  // none: every request that needs a token is refused
  size_t maxConnections = kDefaultMaxConnections;
  uint32_t sendTimeoutMs = kDefaultSendTimeoutMs;
};
ServerSettings LoadServerSettings();

class DocumentServer {
 public:
  DocumentServer(std::shared_ptr<DocumentSource> source, ServerSettings settings);
  ~DocumentServer();  // stops the thread
  DocumentServer(const DocumentServer&) = delete;
  DocumentServer& operator=(const DocumentServer&) = delete;

  // Starts the server thread. Socket failures are logged and leave the
  // engine without a document server; false then.
  bool Start();
  void Stop();
  // The port actually bound (useful when the setting is 0).
  uint16_t port() const { return port_; }
  // The value of the cookie "QELIX" this run sets.
  const std::string& cookie() const { return cookie_; }
  // Client connections open now.
  size_t connections() const { return open_.load(); }

 private:
  void Loop();

  std::shared_ptr<DocumentSource> source_;
  ServerSettings settings_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  std::string cookie_;
  std::atomic<size_t> open_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qelix::http
