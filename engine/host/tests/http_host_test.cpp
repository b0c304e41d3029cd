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

// Binds to port 0 on loopback (sin_port stays zero from value-initialisation), so the kernel picks
// a port. It reads that port back with getsockname, then closes the socket, so the port is free
// when returned.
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

// Sends one raw request and reads until the server closes. With HTTP/1.0 replies, that close marks
// the end of the reply.
std::string Fetch(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // This text never equals any expected reply, so a test fails visibly instead of reading a bad
    // descriptor.
    return "no connection";
  }
  // With a 10 s receive timeout, a server that never closes ends the read loop instead of hanging
  // the test.
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // MSG_NOSIGNAL: if the server has already closed, send returns an error instead of raising
  // SIGPIPE in the test.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[8192];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The value of the cookie a reply sets.
std::string CookieOf(const std::string& reply) {
  const size_t at = reply.find("Set-Cookie: QELIX=");
  if (at == std::string::npos) return "";
  // 18 is the length of "Set-Cookie: QELIX=". The value ends at the next ';', or at the end of the
  // reply when there is none.
  const size_t from = at + 18;
  return reply.substr(from, reply.find(';', from) - from);
}

// Stores `body` as the attached file `name` (an uncompressed item block).
HRESULT StoreFile(IKVRFlat& flat, uint32_t id, const std::string& name, const std::string& body) {
  std::vector<uint8_t> block(8 + body.size());
  // 8-byte header in host byte order: flags 2, then the block's total length including the header.
  // "GIF89a-picture" (14 bytes) gives total 22.
  const uint32_t flags = 2, total = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &flags, 4);
  std::memcpy(block.data() + 4, &total, 4);
  std::memcpy(block.data() + 8, body.data(), body.size());
  return flat.AddDataFile(id, name, Variant::UI1Array(block));
}

// The document server listens on a free port of this test.
uint16_t UseFreePort() {
  // Each test calls this before NewEngine, so "HttpPort" is set before the engine is created.
  const uint16_t port = FreePort();
  EXPECT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HttpPort",
                               registry::Value::Dword(port)),
            0);
  return port;
}

TEST_F(HostTest, DocumentServerServesFilesOfOpenDatabasesOnly) {
  const uint16_t port = UseFreePort();
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "Pics");
  const std::string body = "GIF89a-picture";
  ASSERT_EQ(StoreFile(*flat, id, "dir/p.gif", body), 0);

  // Makes a fresh token on each call, so the second fetch can only be refused because the database
  // closed, not because the token expired.
  auto request = [&] {
    const std::string file = "dir/p.gif";
    return "GET /Pics/" + http::MakeTokenNow(file) + "/" + file + " HTTP/1.0\r\n\r\n";
  };
  const std::string reply = Fetch(port, request());
  // The cookie value is not known in advance, so the expected header uses the one the reply itself
  // set.
  EXPECT_EQ(reply, http::SuccessHeader("image/gif", body.size(), false, CookieOf(reply)) + body);
  ASSERT_EQ(flat->Disconnect(id), 0);  // the last user closes the database
  EXPECT_EQ(Fetch(port, request()), std::string(http::kRefusal));
}

// Requests that reached folder listings, internal elements, files of other
// extensions or other origins through the historical rules.
TEST_F(HostTest, DocumentServerRefusesWhatItMustNotServe) {
  const uint16_t port = UseFreePort();
  auto flat = NewEngine();
  const uint32_t id = Create(*flat, "Docs");
  ASSERT_EQ(StoreFile(*flat, id, "dir/p.gif", "GIF89a"), 0);
  ASSERT_EQ(StoreFile(*flat, id, "notes.doc", "private words"), 0);
  uint32_t record = 0;
  // Same layout as StoreFile's block, with flags 0 and total 12. The record gives the database
  // internal elements to ask for.
  const std::vector<uint8_t> picture = {0, 0, 0, 0, 12, 0, 0, 0, 'P', 'I', 'C', '!'};
  ASSERT_EQ(flat->AddDataRecord(id, Variant::UI1Array(picture), &record), 0);

  const std::string ok = Fetch(port, "GET /Docs/" + http::MakeTokenNow("dir/p.gif") +
                                         "/dir/p.gif HTTP/1.0\r\n\r\n");
  ASSERT_EQ(ok.substr(0, 15), "HTTP/1.0 200 OK") << ok;
  // The cookie of a served signed request. It lets the later unsigned requests, with "x" where the
  // token goes, reach files.
  const std::string cookie = "Cookie: QELIX=" + CookieOf(ok) + "\r\n";
  auto get = [](const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n";
  };
  auto signed_ = [](const std::string& file) {
    return "/Docs/" + http::MakeTokenNow(file) + "/" + file;
  };
  // Forged cookie or query values, a NUL-suffixed extension, "." and folder paths, internal
  // element names, a foreign Host header, and a query carrying markup.
  const std::string refused[] = {
      get("/Docs/x/p.gif?QELIX=true"),
      get("/Docs/x/dir/p.gif?QELIX=true"),
      get("/Docs/x/dir/p.gif", "Cookie: QELIX=true\r\n"),
      get("/Docs/x/notes.doc%00", cookie),
      get(signed_("."), ""),
      get("/Docs/x/./dir/.", cookie),
      get("/Docs/x/dir/", cookie),
      get("/Docs/x/D.a.t.a.S.t.o.r.a.g.e0/Data0", cookie),
      get("/Docs/x/d.a.t.a.s.t.r.e.a.m0.x", cookie),
      get(signed_("dir/p.gif"), "Host: attacker.example:" + std::to_string(port) + "\r\n"),
      get(signed_("dir/p.gif.embed") + "?1234567src='x'><script>alert(1)</script>"),
  };
  for (const std::string& r : refused) EXPECT_EQ(Fetch(port, r), std::string(http::kRefusal)) << r;
  // The same things asked properly are served.
  EXPECT_EQ(Fetch(port, get("/Docs/x/dir/p.gif", cookie)).substr(0, 15), "HTTP/1.0 200 OK");
  // The same signed request as the foreign-Host entry, but with a loopback Host header on the
  // server's port.
  EXPECT_EQ(Fetch(port, get(signed_("dir/p.gif"), "Host: localhost:" + std::to_string(port) +
                                                      "\r\n"))
                .substr(0, 15),
            "HTTP/1.0 200 OK");
  // A signed request serves the .doc file, so only the NUL-suffixed form is refused.
  EXPECT_NE(Fetch(port, get(signed_("notes.doc"))).find("private words"), std::string::npos);
  ASSERT_EQ(flat->Disconnect(id), 0);
}

}  // namespace
}  // namespace qelix::host::testing
