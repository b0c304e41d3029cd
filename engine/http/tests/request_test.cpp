#include <gtest/gtest.h>

#include "engine/http/access_token.h"
#include "engine/http/request.h"

namespace qelix::http {
namespace {

TEST(TokenTest, FreshTokensPassStaleOrForeignOnesDoNot) {
  const TokenKeys keys = DefaultTokenKeys();
  const uint32_t tick = 0x00ABCDEF;
  const std::string token = MakeToken(tick, "a/b.pdf", keys);
  EXPECT_EQ(token.rfind("ABCDEF_", 0), 0u);
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick, keys));
  EXPECT_TRUE(TokenValid(token, "a/b.pdf", tick + 29999, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick + 30000, keys));
  EXPECT_FALSE(TokenValid(token, "a/b.pdf", tick - 1, keys));  // from the future
  EXPECT_FALSE(TokenValid(token, "a/c.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("ABCDEF_0", "a/b.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("", "a/b.pdf", tick, keys));
  EXPECT_FALSE(TokenValid("_x", "a/b.pdf", tick, keys));

  // The signature is the shifted sum of squares XOR the mask, in base 32.
  const TokenKeys plain{0, {0}};
  // "1_a": 49^2 + 95^2 + 97^2 = 2401 + 9025 + 9409 = 20835 = 20*1024 + 11*32 + 3
  EXPECT_EQ(TokenSignature(1, "a", plain), "kb3");
  EXPECT_EQ(TokenSignature(1, "a", TokenKeys{1, {0}}), "kb2");
  EXPECT_EQ(TokenSignature(1, "a", TokenKeys{0, {1}}), "18m6");  // 41670
  // The cycle repeats: shifts 0,1 give 2401 + 2*9025 + 9409.
  EXPECT_EQ(TokenSignature(1, "a", TokenKeys{0, {0, 1}}), "t54");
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
