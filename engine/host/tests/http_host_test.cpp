// The document server inside the real host: files of open databases only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "engine/base/tick.h"
#include "engine/host/tests/host_fixture.h"
#include "engine/http/access_token.h"
#include "engine/http/request.h"

namespace qelix::host::testing {
namespace {

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string Fetch(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "no connection";
  }
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[8192];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

TEST_F(HostTest, DocumentServerServesFilesOfOpenDatabasesOnly) {
  const uint16_t port = FreePort();
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HttpPort",
                               registry::Value::Dword(port)),
            0);
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "Pics");
  const std::string body = "GIF89a-picture";
  std::vector<uint8_t> block(8 + body.size());
  const uint32_t flags = 2, total = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &flags, 4);
  std::memcpy(block.data() + 4, &total, 4);
  std::memcpy(block.data() + 8, body.data(), body.size());
  ASSERT_EQ(flat->AddDataFile(id, std::string("dir/p.gif"), Variant::UI1Array(block)), 0);

  auto request = [&] {
    const std::string file = "dir/p.gif";
    return "GET /Pics/" + http::MakeTokenNow(file) + "/" + file + " HTTP/1.0\r\n\r\n";
  };
  EXPECT_EQ(Fetch(port, request()), http::SuccessHeader("image/gif", body.size(), false) + body);
  ASSERT_EQ(flat->Disconnect(id), 0);  // the last user closes the database
  EXPECT_EQ(Fetch(port, request()), std::string(http::kRefusal));
}

}  // namespace
}  // namespace qelix::host::testing
