#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/http/access_token.h"
#include "engine/http/request.h"
#include "common/registry/registry.h"

namespace qelix::http {
namespace {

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
  EXPECT_EQ(token.rfind("ABCDEF_", 0), 0u);
  EXPECT_EQ(token.size(), 7u + 52u);
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick, keys));
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick + 29999, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick + 30000, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick - 1, keys));  // from the future
  EXPECT_FALSE(TokenValid(token, "a/c.pdf", tick, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick, HmacKeys(std::string(kTokenSecretBytes, 'K'))));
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
  plain.shifts = {0};
  // "1_a": 49^2 + 95^2 + 97^2 = 2401 + 9025 + 9409 = 20835 = 20*1024 + 11*32 + 3
  EXPECT_EQ(TokenSignature(1, "a", plain), "kb3");
  plain.checksumMask = 1;
  EXPECT_EQ(TokenSignature(1, "a", plain), "kb2");
  plain.checksumMask = 0;
  plain.shifts = {1};
  EXPECT_EQ(TokenSignature(1, "a", plain), "18m6");  // 41670
  // The cycle repeats: shifts 0,1 give 2401 + 2*9025 + 9409.
  plain.shifts = {0, 1};
  EXPECT_EQ(TokenSignature(1, "a", plain), "t54");
}

// The keys a program loads: the user's secret, made once and kept private.
TEST(TokenTest, UserSecretIsMadeOnceAndSharedByEveryLoad) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("qxtoken." + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("QELIX_HOME", home.c_str(), 1);
  const TokenKeys first = LoadTokenKeys();
  ASSERT_EQ(first.secret.size(), kTokenSecretBytes);
  EXPECT_FALSE(first.checksumMask);
  EXPECT_EQ(LoadTokenKeys().secret, first.secret);
  struct stat st {};
  ASSERT_EQ(stat(registry::HivePath(registry::Hive::kCurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home / "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string token = MakeTokenNow("x.pdf");
  EXPECT_TRUE(TokenValid(token, "x.pdf", std::stoul(token.substr(0, token.find('_')), nullptr, 16),
                         first));

  // Another home has another secret.
  setenv("QELIX_HOME", (home / "other").c_str(), 1);
  EXPECT_NE(LoadTokenKeys().secret, first.secret);
  // The old checksum only when it is configured.
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "TokenMask",
                               registry::Value::Dword(7)),
            0);
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "TokenShifts",
                               registry::Value::String("0")),
            0);
  const TokenKeys legacy = LoadTokenKeys();
  EXPECT_EQ(legacy.checksumMask, 7u);
  EXPECT_EQ(TokenSignature(1, "a", legacy), Base32Of(20835 ^ 7));
  unsetenv("QELIX_HOME");
  fs::remove_all(home);
}

TEST(RequestTest, UrlPartsAreDecodedAndSplit) {
  const Request r = ParseRequest(
      "GET /Books/123_abc/dir%2Fa%20b%%.pdf.embed?1234567width=5 HTTP/1.0\r\n"
      "Cookie: QELIX=true\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(r.path, "/Books/123_abc/dir/a b%.pdf.embed");
  EXPECT_TRUE(r.hasQuery);
  EXPECT_EQ(r.query, "1234567width=5");
  EXPECT_TRUE(r.keepAlive);
  EXPECT_TRUE(r.cookie);
  const PathParts p = SplitPath(r.path);
  EXPECT_EQ(p.database, "Books");
  EXPECT_EQ(p.token, "123_abc");
  EXPECT_EQ(p.fileName, "dir/a b%.pdf.embed");

  // UTF-8 names become Windows-1251; "+" stays; a backslash separates too.
  EXPECT_EQ(ParseRequest("GET /%D0%9A\\t/x+y.txt HTTP/1.0\r\n\r\n").path, "/\xCA\\t/x+y.txt");
  EXPECT_EQ(SplitPath("/\xCA\\t/x+y.txt").database, "\xCA");
  EXPECT_FALSE(ParseRequest("GET /a/b/c.gif HTTP/1.0\r\n\r\n").hasQuery);
}

TEST(RequestTest, TypesAndReplyBytes) {
  struct Case {
    const char* name;
    const char* type;
    bool document;
  };
  const Case cases[] = {
      {"x.JPG", "image/jpeg", false},          {"x.png", "image/png", false},
      {"x.bmp", "image/bmp", false},           {"x.gif", "image/gif", false},
      {"x.Doc", "application/msword", true},   {"x.rtf", "application/msword", true},
      {"x.pdf", "application/pdf", true},      {"x.djvu", "image/x.djvu", true},
      {"x.djv", "image/x.djvu", true},         {"x.mht", "message/rfc822", true},
      {"x.mhtml", "message/rfc822", true},     {"x.ppt", "application/x-mspowerpoint", true},
      {"x.xls", "text/html", true},            {"x.HTM", "text/html", true},
      {"x.txt", "text/html", true},            {"x.css", "text/html", false},
      {"noextension", "text/html", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ContentTypeFor(c.name), c.type) << c.name;
    EXPECT_EQ(IsDocumentType(c.name), c.document) << c.name;
  }
  EXPECT_EQ(kRefusal.size(), 89u);
  EXPECT_EQ(SuccessHeader("image/gif", 12, false),
            "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=true; \r\n"
            "Content-type: image/gif\r\nContent-length:12\r\n\r\n");
  EXPECT_EQ(SuccessHeader("text/html", 0, true),
            "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=true;\r\n"
            "Content-type: text/html\r\nContent-length:0\r\nConnection: Keep-Alive\r\n\r\n");
}

}  // namespace
}  // namespace qelix::http
