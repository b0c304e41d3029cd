// The server over real loopback sockets: whole replies, bounded requests,
// slow clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/base/tick.h"
#include "engine/http/document_server.h"
#include "engine/http/request.h"
#include "engine/http/tests/fake_source.h"

namespace qelix::http {
namespace {

TokenKeys Keys() { return HmacKeys(std::string(kTokenSecretBytes, 'q')); }

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = std::make_shared<testing::FakeSource>();
    big_.resize(3 * 1024 * 1024);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + i % 26);
    source_->Add("Db", "big.gif", big_);
    source_->Add("Db", "small.png", "PNG");
    Restart(ServerSettings{});
  }
  void Restart(ServerSettings settings) {
    server_.reset();
    settings.port = 0;  // any free port
    settings.keys = Keys();
    server_ = std::make_unique<DocumentServer>(source_, settings);
    ASSERT_TRUE(server_->Start());
  }
  std::string Ok(const std::string& type, const std::string& body) const {
    return SuccessHeader(type, body.size(), false, server_->cookie()) + body;
  }
  // Waits up to ten seconds (a loaded machine, a sanitizer build) for the
  // server to hold `n` connections.
  bool Holds(size_t n) const {
    for (int i = 0; i < 1000 && server_->connections() != n; ++i) usleep(10000);
    return server_->connections() == n;
  }

  int Open() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server_->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  }
  static std::string ReadAll(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
  }
  static std::string Request(const std::string& file) {
    return "GET /Db/" + MakeToken(base::TickCount(), file, Keys()) + "/" + file +
           " HTTP/1.0\r\n\r\n";
  }

  std::shared_ptr<testing::FakeSource> source_;
  std::unique_ptr<DocumentServer> server_;
  std::string big_;
};

TEST_F(ServerTest, SlowReaderDoesNotStallOthersAndGetsItsWholeReply) {
  const int slow = Open();
  const std::string request = Request("big.gif");
  ASSERT_EQ(send(slow, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // The slow client reads nothing for now; others are served meanwhile.
  for (int i = 0; i < 5; ++i) {
    const int fd = Open();
    const std::string r = Request("small.png");
    send(fd, r.data(), r.size(), 0);
    EXPECT_EQ(ReadAll(fd), Ok("image/png", "PNG"));
  }
  EXPECT_EQ(ReadAll(slow), Ok("image/gif", big_));
}

TEST_F(ServerTest, RequestsArriveInPiecesAndEndlessOnesAreRefused) {
  const int fd = Open();
  const std::string r = Request("small.png");
  send(fd, r.data(), 10, 0);
  usleep(50000);
  send(fd, r.data() + 10, r.size() - 10, 0);
  EXPECT_EQ(ReadAll(fd), Ok("image/png", "PNG"));

  const int endless = Open();
  const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  std::string sent = "GET /Db/t/small.png HTTP/1.0\r\n";
  while (sent.size() <= kMaxRequestBytes + 2000) sent += line;
  // The server stops reading at its bound: the send may fail part way.
  (void)!send(endless, sent.data(), sent.size(), MSG_NOSIGNAL);
  EXPECT_EQ(ReadAll(endless), std::string(kRefusal));

  // A peer that goes without asking anything is simply dropped.
  close(Open());
  const int after = Open();
  send(after, r.data(), r.size(), 0);
  EXPECT_EQ(ReadAll(after).substr(0, 15), "HTTP/1.0 200 OK");
}

TEST_F(ServerTest, ConnectionsAreCappedAndReadersThatStopAreDropped) {
  ServerSettings settings;
  settings.maxConnections = 3;
  settings.sendTimeoutMs = 300;
  Restart(settings);
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(Open());
  EXPECT_TRUE(Holds(3)) << "the others wait in the listen queue";
  for (int fd : idle) close(fd);
  EXPECT_TRUE(Holds(0));

  // A client that takes nothing of a large reply loses its connection once
  // the send has made no progress for the timeout; the server goes on.
  // (The reply is larger than what the socket buffers on both ends hold.)
  const std::string huge(64u << 20, 'h');
  source_->Add("Db", "huge.gif", huge);
  const int deaf = Open();
  const std::string request = Request("huge.gif");
  ASSERT_EQ(send(deaf, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(Holds(1));
  EXPECT_TRUE(Holds(0)) << "the stalled reply was given up";
  EXPECT_LT(ReadAll(deaf).size(), huge.size());
  const int fd = Open();
  const std::string r = Request("small.png");
  send(fd, r.data(), r.size(), 0);
  EXPECT_EQ(ReadAll(fd), Ok("image/png", "PNG"));
}

// Connections that begin a request and never finish it cannot keep a
// waiting client out: when every connection is taken, the one idle longest
// is refused and the waiting client is served well before the request
// time-out.
TEST_F(ServerTest, HalfSentRequestsDoNotLockOutAWaitingClient) {
  ServerSettings settings;
  settings.maxConnections = 3;
  Restart(settings);
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(Open());
    send(idle.back(), "GET /Db/", 8, 0);
  }
  EXPECT_TRUE(Holds(3));
  const auto start = std::chrono::steady_clock::now();
  const int fd = Open();
  const std::string r = Request("small.png");
  send(fd, r.data(), r.size(), 0);
  EXPECT_EQ(ReadAll(fd), Ok("image/png", "PNG"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRequestTimeoutMs / 2));
  size_t refused = 0;
  for (int idle_fd : idle) {
    timeval none{0, 1};
    setsockopt(idle_fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    if (ReadAll(idle_fd).rfind("HTTP/1.0 4", 0) == 0) ++refused;
  }
  EXPECT_GE(refused, 4u) << "the idle ones made room, oldest first";
}

// A bounded load from wrk on loopback (two seconds, eight connections):
// every request must be answered in full.
TEST_F(ServerTest, LoadFromWrkFailsNoRequest) {
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) GTEST_SKIP() << "wrk is not installed";
  const std::string command = "wrk -t1 -c8 -d2s -H 'Cookie: QELIX=" + server_->cookie() +
                              "' http://127.0.0.1:" +
                              std::to_string(server_->port()) + "/Db/x/small.png 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[1024];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("requests in"), std::string::npos) << out;
  EXPECT_EQ(out.find("Non-2xx"), std::string::npos) << out;
  EXPECT_EQ(out.find("Socket errors"), std::string::npos) << out;
}

}  // namespace
}  // namespace qelix::http
