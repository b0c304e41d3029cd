// The fetch against the real document server on a loopback port, and
// against a scripted server that lies about lengths, never ends its
// header or stalls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/text/text.h"
#include "engine/base/tick.h"
#include "engine/http/document_server.h"
#include "engine/http/tests/fake_source.h"
#include "viewer/core/http_fetch.h"
#include "viewer/core/location.h"

namespace qelix::viewer {
namespace {

using Clock = std::chrono::steady_clock;

TEST(HttpFetchTest, DocumentServerRepliesAndRefusals) {
  auto source = std::make_shared<http::testing::FakeSource>();
  // More than 3 MiB, with blank lines and control bytes inside the body. The fetch must copy the
  // whole body and not stop at any later "\r\n\r\n".
  std::string pdf = "%PDF-1.4\n";
  while (pdf.size() < 3 * 1024 * 1024) pdf += "binary \r\n\r\n bytes \x01\x02 ";
  // Names inside the engine are Windows-1251.
  const std::string books = text::Utf8ToCp1251("Книги");
  // The names are added in Windows-1251, while the URL below uses the UTF-8 text "Книги".
  source->Add(books, text::Utf8ToCp1251("сад/Сад.pdf"), pdf);
  source->Add(books, "empty.txt", "");
  http::ServerSettings settings = http::LoadServerSettings();
  settings.address = "127.0.0.1";
  // Port 0 lets the system choose a free port, which server.port() reports after Start.
  settings.port = 0;
  http::DocumentServer server(source, settings);
  ASSERT_TRUE(server.Start());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/Книги/";
  // Each request is parsed afresh, so it carries a token made at the current tick, and then goes
  // out with the escaped object path and Host header the location gives.
  auto get = [&](const std::string& name) {
    auto location = ParseLocation(base + name, base::TickCount());
    EXPECT_TRUE(location);
    return HttpGet(location->host, location->port, location->HostHeader(), location->ObjectPath());
  };

  FetchResult found = get("сад/Сад.pdf");
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.content_type, "application/pdf");
  EXPECT_EQ(std::string(found.body.begin(), found.body.end()), pdf);

  FetchResult empty = get("empty.txt");
  EXPECT_TRUE(empty.ok) << empty.error;
  EXPECT_TRUE(empty.body.empty());

  // A refused document gives status 404, ok false and no body.
  FetchResult missing = get("сад/нет.pdf");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());

  // Nothing is expected to listen on loopback port 1, so the connect fails and the error says so.
  FetchResult closed = HttpGet("127.0.0.1", 1, "127.0.0.1:1", "/Db/t/a.pdf");
  EXPECT_FALSE(closed.ok);
  EXPECT_NE(closed.error.find("cannot connect"), std::string::npos) << closed.error;
}

// Accepts one connection on a loopback port, reads the request and runs
// `script` on the connection.
class ScriptedServer {
 public:
  // Binding to port 0 and then calling getsockname yields the port the system assigned. The
  // backlog is 1 because only one client is served.
  explicit ScriptedServer(std::function<void(int fd)> script) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 1);
    thread_ = std::thread([this, script = std::move(script)] {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      // Reads only up to the end of the request header; a GET carries no body.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      // Closing the connection after the script is what ends a reply that gives no length.
      script(fd);
      close(fd);
    });
  }
  ~ScriptedServer() {
    // shutdown lets the thread's pending accept return when no client ever connected, so join does
    // not block. The listening socket is closed only after the join.
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  FetchResult Get(const FetchLimits& limits) {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    // The token in the path is not checked by the scripted server, so any text will do there.
    FetchResult r = HttpGet("127.0.0.1", port_, host, "/Db/1_a/x.pdf", limits);
    return r;
  }
  // Valid after Get() returned and the script ended (the destructor joins).
  const std::string& request() const { return request_; }

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
};

// MSG_NOSIGNAL turns a write to a client that has already closed into an error return instead of a
// SIGPIPE that would end the test process.
void Send(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

TEST(HttpFetchTest, TheRequestNamesTheServer) {
  std::string request;
  {
    // The header name is written "Content-length" with no blank after the colon, so the parser
    // must match names regardless of case and spacing. No Content-Type is sent, so the type stays
    // empty.
    ScriptedServer server([](int fd) { Send(fd, "HTTP/1.0 200 OK\r\nContent-length:2\r\n\r\nok"); });
    FetchResult r = server.Get({});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "ok");
    EXPECT_EQ(r.content_type, "");
    request = server.request();
  }
  // Checked outside the block, after the destructor has joined the thread that filled the request.
  EXPECT_TRUE(request.starts_with("GET /Db/1_a/x.pdf HTTP/1.0\r\n")) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos) << request;
}

TEST(HttpFetchTest, LengthsBoundTheBuffer) {
  FetchLimits limits;
  // With a 1000-byte cap, a body of exactly 1000 bytes passes and 1001 bytes fail.
  limits.max_body = 1000;
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
    size_t body;
  };
  const std::string body1000(1000, 'x');
  // Traced against the cap: a length of 3 keeps "abc" of "abcdef"; with no length, 1000 bytes up
  // to the close pass and 1001 fail; a stated 1001 fails before any read; 500 stated with 5
  // received fails; "-5" is rejected; a missing blank line, a 302 and a missing status line fail;
  // the type comes back lower case without its parameters.
  const Case cases[] = {
      {"length cuts what follows", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", true, 3},
      {"no length: up to the close", "HTTP/1.0 200 OK\r\n\r\n" + body1000, true, 1000},
      {"no length, more than any document", "HTTP/1.0 200 OK\r\n\r\n" + body1000 + "y", false, 0},
      {"stated length above the cap", "HTTP/1.0 200 OK\r\nContent-length:1001\r\n\r\n", false, 0},
      {"stated length never arrives", "HTTP/1.0 200 OK\r\nContent-length:500\r\n\r\nshort", false, 0},
      {"length that is no number", "HTTP/1.0 200 OK\r\nContent-length: -5\r\n\r\nabc", false, 0},
      {"no header end", "HTTP/1.0 200 OK\r\nContent-length:3\r\n", false, 0},
      {"status 302", "HTTP/1.0 302 Found\r\nContent-length:0\r\n\r\n", false, 0},
      {"no status", "garbage\r\n\r\nabc", false, 0},
      {"type with parameters",
       "HTTP/1.0 200 OK\r\nContent-Type: Image/JPEG; q=1\r\nContent-length:1\r\n\r\nj", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new server on its own port, because the server accepts only one connection.
    ScriptedServer server([&](int fd) { Send(fd, c.reply); });
    FetchResult r = server.Get(limits);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(r.body.size(), c.body);
    if (std::string(c.name) == "type with parameters") {
      EXPECT_EQ(r.content_type, "image/jpeg");
    }
  }
}

TEST(HttpFetchTest, EndlessHeaderAndSlowServerFail) {
  {
    ScriptedServer server([](int fd) {
      // About 101 KB of header lines with no blank line must trip the default header limit rather
      // than make the fetch wait for the close.
      Send(fd, "HTTP/1.0 200 OK\r\n");
      const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
      for (int i = 0; i < 100; ++i) Send(fd, filler);
    });
    FetchResult r = server.Get({});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the reply header is too long");
  }
  FetchLimits limits;
  // The server sends 2 of 10 bytes and then stays silent for 2 s, so the 300 ms idle limit must
  // end the fetch.
  limits.idle_ms = 300;
  const auto start = Clock::now();
  {
    ScriptedServer server([](int fd) {
      Send(fd, "HTTP/1.0 200 OK\r\nContent-length:10\r\n\r\nab");
      std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    FetchResult r = server.Get(limits);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the server stopped sending");
    // Checked inside the block, before the destructor waits out the server's 2 s sleep; this is
    // what keeps the bound at 1.5 s meaningful.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  }
  limits.idle_ms = 1000;
  // One byte every 100 ms never trips the 1000 ms idle limit, but 10 bytes take about 1 s, past
  // the 400 ms total limit.
  limits.total_ms = 400;
  {
    ScriptedServer server([](int fd) {
      Send(fd, "HTTP/1.0 200 OK\r\nContent-length:10\r\n\r\n");
      for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Send(fd, "a");
      }
    });
    FetchResult r = server.Get(limits);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the server did not finish in time");
  }
}

}  // namespace
}  // namespace qelix::viewer
