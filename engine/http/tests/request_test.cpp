/*
 * Checks the parts under the handler: token making and checking with HMAC and the older checksum,
 * loading the user's token secret from the registry under QELIX_HOME, request parsing and percent
 * decoding, path splitting, servable names, Host values, content types, and the exact reply header
 * bytes. The secret test points QELIX_HOME at a per-process temporary folder and removes it at the
 * end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/http/access_token.h"
#include "engine/http/request.h"
#include "common/registry/registry.h"

namespace qelix::http {
namespace {

// Writes digits 0-9 and a-v, most significant first. The do-while gives "0" for zero, and 20835
// gives "kb3".
std::string Base32Of(uint32_t v) {
  std::string out;
  do {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuv"[v % 32]);
    v /= 32;
  } while (v != 0);
  return out;
}

TEST(TokenTest, FreshTokensPassStaleOrForeignOnesDoNot) {
  const TokenKeys keys = HmacKeys(std::string(kTokenSecretBytes, 'k'));
  const uint32_t tick = 0x00ABCDEF;
  const std::string token = MakeToken(tick, "a/b.pdf", keys);
  // The token begins with the tick in uppercase hex, here "ABCDEF", then "_".
  EXPECT_EQ(token.rfind("ABCDEF_", 0), 0u);
  // 52 base-32 characters carry the 256 signature bits, the last one padded.
  EXPECT_EQ(token.size(), 7u + 52u);
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick, keys));
  // A token is valid from its own tick up to 29999 ticks later, and not before its tick.
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick + 29999, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick + 30000, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick - 1, keys));  // from the future
  EXPECT_FALSE(TokenValid(token, "a/c.pdf", tick, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick, HmacKeys(std::string(kTokenSecretBytes, 'K'))));
  // A signature that is one character short, one that is too short, an empty token, and one with
  // no tick all fail.
  EXPECT_FALSE(TokenValid(token.substr(0, token.size() - 1), "a/b.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("ABCDEF_0", "a/b.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("", "a/b.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("_x", "a/b.pdf", tick, keys));
  // Keys without a secret sign nothing and accept nothing.
  EXPECT_EQ(MakeToken(tick, "a/b.pdf", HmacKeys("")), "");
  EXPECT_FALSE(TokenValid("ABCDEF_", "a/b.pdf", tick, HmacKeys("")));
}

TEST(TokenTest, SignaturesFollowTheirRules) {
  // HMAC-SHA256 of "1_a" keyed "key" is 6f4e14a4...b415 (Python's hmac
  // module agrees); its bits in 5-bit groups, the last one padded.
  EXPECT_EQ(TokenSignature(1, "a", HmacKeys("key")),
            "dt71990p5gpa8o4b8e3nhvt9r3onff323lptbov8htigg4dnmgag");
  // The old checksum: the shifted sum of squares XOR the mask, in base 32.
  TokenKeys plain = ChecksumKeys(0);
  // A mask of 0 and a single shift of 0 leave the plain sum of squares.
  plain.shifts = {0};
  // "1_a": 49^2 + 95^2 + 97^2 = 2401 + 9025 + 9409 = 20835 = 20*1024 + 11*32 + 3
  EXPECT_EQ(TokenSignature(1, "a", plain), "kb3");
  plain.checksumMask = 1;
  // 20835 XOR 1 is 20834, giving "kb2".
  EXPECT_EQ(TokenSignature(1, "a", plain), "kb2");
  plain.checksumMask = 0;
  plain.shifts = {1};
  // A shift of 1 doubles each term: 41670 is 40*1024 + 22*32 + 6, and 40 is 1*32 + 8, giving the
  // digits 1, 8, m, 6.
  EXPECT_EQ(TokenSignature(1, "a", plain), "18m6");  // 41670
  // The cycle repeats: shifts 0,1 give 2401 + 2*9025 + 9409.
  plain.shifts = {0, 1};
  // Shifts 0, 1, 0 over "1_a" give 29860, which is 29*1024 + 5*32 + 4, or "t54".
  EXPECT_EQ(TokenSignature(1, "a", plain), "t54");
}

// The keys a program loads: the user's secret, made once and kept private.
TEST(TokenTest, UserSecretIsMadeOnceAndSharedByEveryLoad) {
  namespace fs = std::filesystem;
  // The per-process folder keeps concurrent runs apart, and remove_all clears any leftover.
  const fs::path home = fs::temp_directory_path() / ("qxtoken." + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("QELIX_HOME", home.c_str(), 1);
  // The first load creates the secret, and the second reads the same one back.
  const TokenKeys first = LoadTokenKeys();
  ASSERT_EQ(first.secret.size(), kTokenSecretBytes);
  EXPECT_FALSE(first.checksumMask);
  EXPECT_EQ(LoadTokenKeys().secret, first.secret);
  struct stat st {};
  ASSERT_EQ(stat(registry::HivePath(registry::Hive::kCurrentUser).c_str(), &st), 0);
  // The user's hive file is private to its owner (0600), and the registry folder is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home / "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string token = MakeTokenNow("x.pdf");
  // The tick before "_" is parsed from hex and used as `now`, so the token is checked at age zero.
  EXPECT_TRUE(TokenValid(token, "x.pdf", std::stoul(token.substr(0, token.find('_')), nullptr, 16),
                         first));

  // Another home has another secret.
  setenv("QELIX_HOME", (home / "other").c_str(), 1);
  // A new home has no stored secret, so a fresh one is made.
  EXPECT_NE(LoadTokenKeys().secret, first.secret);
  // The old checksum only when it is configured.
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "TokenMask",
                               registry::Value::Dword(7)),
            0);
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "TokenShifts",
                               registry::Value::String("0")),
            0);
  // With TokenMask 7 and TokenShifts "0", the keys use the checksum. 20835 XOR 7 is 20836, or
  // "kb4".
  const TokenKeys legacy = LoadTokenKeys();
  EXPECT_EQ(legacy.checksumMask, 7u);
  EXPECT_EQ(TokenSignature(1, "a", legacy), Base32Of(20835 ^ 7));
  unsetenv("QELIX_HOME");
  fs::remove_all(home);
}

TEST(RequestTest, UrlPartsAreDecodedAndSplit) {
  // %2F decodes to "/", %20 to a space and %% to "%". The header names are matched ignoring case,
  // and surrounding spaces are trimmed from the cookie and Host values.
  const Request r = ParseRequest(
      "GET /Books/123_abc/dir%2Fa%20b%%.pdf.embed?1234567width=5 HTTP/1.0\r\n"
      "cookie: a=1; QELIX=c0ffee ;b=2\r\nConnection: Keep-Alive\r\nHost:  localhost:8123 \r\n\r\n");
  EXPECT_EQ(r.path, "/Books/123_abc/dir/a b%.pdf.embed");
  EXPECT_TRUE(r.hasQuery);
  EXPECT_EQ(r.query, "1234567width=5");
  EXPECT_TRUE(r.keepAlive);
  EXPECT_EQ(r.cookie, "c0ffee");
  EXPECT_EQ(r.host, "localhost:8123");
  // The split happens at the first two separators, so the decoded "/" stays inside the file name.
  const PathParts p = SplitPath(r.path);
  EXPECT_EQ(p.database, "Books");
  EXPECT_EQ(p.token, "123_abc");
  EXPECT_EQ(p.fileName, "dir/a b%.pdf.embed");

  // UTF-8 names become Windows-1251; "+" stays; a backslash separates too.
  EXPECT_EQ(ParseRequest("GET /%D0%9A\\t/x+y.txt HTTP/1.0\r\n\r\n").path, "/\xCA\\t/x+y.txt");
  EXPECT_EQ(SplitPath("/\xCA\\t/x+y.txt").database, "\xCA");
  EXPECT_FALSE(ParseRequest("GET /a/b/c.gif HTTP/1.0\r\n\r\n").hasQuery);

  // The cookie counts only in a "Cookie:" line of the header.
  for (const char* text : {"GET /a/b/c.gif?QELIX=true HTTP/1.0\r\n\r\n",
                           "GET /QELIX=x/b/c.gif HTTP/1.0\r\nX-Cookie: QELIX=x\r\n\r\n",
                           "GET /a/b/c.gif HTTP/1.0\r\n\r\nCookie: QELIX=x\r\n",
                           "GET /a/b/c.gif HTTP/1.0\r\nCookie: XQELIX=x\r\n\r\n"}) {
    const Request q = ParseRequest(text);
    EXPECT_FALSE(q.cookie) << text;
    EXPECT_FALSE(q.host) << text;
  }
}

TEST(RequestTest, ServableNamesAndHosts) {
  struct Name {
    std::string name;
    bool servable;
  };
  // Only the root's internal elements are refused, matched ignoring case, and a leading "./" or
  // "/" still reaches the root.
  const Name names[] = {
      {"a.gif", true},
      {"dir/sub\\a.gif", true},
      {"./a.gif", true},
      {".", false},
      {"", false},
      {"dir/", false},
      {"dir\\", false},
      {"dir/.", false},
      {"../a.gif", false},
      {"dir/../../a.gif", false},
      {std::string("notes.doc\0", 10), false},
      {std::string("a\0b.gif", 7), false},
      {"D.a.t.a.S.t.o.r.a.g.e0/Data0", false},
      {"/d.a.t.a.s.t.r.e.a.m0", false},
      {"./D.A.T.A.S.T.O.R.A.G.E0/x.gif", false},
      {"dir/D.a.t.a.S.t.o.r.a.g.e0", true},  // only the root's elements are internal
  };
  for (const Name& n : names) EXPECT_EQ(FileNameServable(n.name), n.servable) << n.name;

  struct Host {
    const char* host;
    bool allowed;
  };
  // Loopback names in any case, any 127.x.x.x address, [::1] and the local address pass, but only
  // with exactly the server's port.
  const Host hosts[] = {
      {"127.0.0.1:8123", true},      {"localhost:8123", true},   {"LocalHost:8123", true},
      {"[::1]:8123", true},          {"127.1.2.3:8123", true},   {"192.168.1.5:8123", true},
      {"127.0.0.1", false},          {"127.0.0.1:80", false},    {"127.0.0.1:08123x", false},
      {"evil.example:8123", false},  {"localhost.evil:8123", false},
      {"[::1]8123", false},          {"", false},                {"10.0.0.1:8123", false},
  };
  for (const Host& h : hosts) EXPECT_EQ(HostAllowed(h.host, "192.168.1.5", 8123), h.allowed) << h.host;
  // A value without a port passes here, where the local port is 80.
  EXPECT_TRUE(HostAllowed("localhost", "127.0.0.1", 80));
}

TEST(RequestTest, TypesAndReplyBytes) {
  struct Case {
    const char* name;
    const char* type;
    bool document;
  };
  // ".xls" counts as a document yet is served as octet-stream. ".css" and ".svg" are neither
  // documents nor known types.
  const Case cases[] = {
      {"x.JPG", "image/jpeg", false},          {"x.png", "image/png", false},
      {"x.bmp", "image/bmp", false},           {"x.gif", "image/gif", false},
      {"x.Doc", "application/msword", true},   {"x.rtf", "application/msword", true},
      {"x.pdf", "application/pdf", true},      {"x.djvu", "image/x.djvu", true},
      {"x.djv", "image/x.djvu", true},         {"x.mht", "message/rfc822", true},
      {"x.mhtml", "message/rfc822", true},     {"x.ppt", "application/x-mspowerpoint", true},
      {"x.xls", "application/octet-stream", true}, {"x.HTM", "text/html", true},
      {"x.html", "text/html", true},           {"x.txt", "text/plain", true},
      {"x.css", "application/octet-stream", false},
      {"x.svg", "application/octet-stream", false},
      {"noextension", "application/octet-stream", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ContentTypeFor(c.name), c.type) << c.name;
    EXPECT_EQ(IsDocumentType(c.name), c.document) << c.name;
  }
  // The historical lines come first, byte for byte; the security headers
  // follow them.
  const std::string security =
      "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox allow-scripts\r\n";
  EXPECT_EQ(kRefusal, "HTTP/1.0 404 Error\r\nServer: QELIX/1.8\r\nContent-type: text/html\r\n" +
                          security + "\r\nError loading file!\r\n\r\n");
  // Without keep-alive, the cookie line ends in "; " with a space. With keep-alive it ends in ";"
  // and a Connection line follows the length.
  EXPECT_EQ(SuccessHeader("image/gif", 12, false, "5ec7e7"),
            "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=5ec7e7; \r\n"
            "Content-type: image/gif\r\nContent-length:12\r\n" +
                security + "\r\n");
  EXPECT_EQ(SuccessHeader("text/html", 0, true, "5ec7e7"),
            "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=5ec7e7;\r\n"
            "Content-type: text/html\r\nContent-length:0\r\nConnection: Keep-Alive\r\n" +
                security + "\r\n");
}

}  // namespace
}  // namespace qelix::http
