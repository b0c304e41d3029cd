// Replies byte for byte: token, replay, cookie, embed wrapper, include
// tags, closed databases.
#include <gtest/gtest.h>

#include "engine/http/include_tags.h"
#include "engine/http/request.h"
#include "engine/http/request_handler.h"
#include "engine/http/tests/fake_source.h"

namespace qelix::http {
namespace {

// Send handles requests at kNow + 5, so a token made at kNow is 5 ticks old.
constexpr uint32_t kNow = 0x12345678;
constexpr const char* kCookie = "0123456789abcdef0123456789abcdef";

class HandlerTest : public ::testing::Test {
 protected:
  std::string Get(const std::string& db, const std::string& file, const std::string& extra = "",
                  uint32_t tokenTick = kNow, const std::string& query = "") {
    // The token is signed over the file name only, and the query is appended after the file name.
    const std::string url = "/" + db + "/" + MakeToken(tokenTick, file, keys_) + "/" + file + query;
    // Extra header lines go before the blank line that ends the header.
    return Send("GET " + url + " HTTP/1.0\r\nAccept: */*\r\n" + extra + "\r\n");
  }
  std::string Send(const std::string& request) {
    // The loopback address and port 8123 are what the Host lines in these tests must match.
    Reply r = handler_.Handle(request, "127.0.0.1", 8123, kNow + 5);
    return r.header + std::string(r.body().begin(), r.body().end());
  }
  static std::string Ok(const std::string& type, const std::string& body) {
    // The expected reply for a request without Keep-Alive.
    return SuccessHeader(type, body.size(), false, kCookie) + body;
  }

  TokenKeys keys_ = HmacKeys(std::string(kTokenSecretBytes, 's'));
  testing::FakeSource source_;
  // Declared after `source_` and `keys_`, so both are initialized before the handler takes them.
  RequestHandler handler_{source_, keys_, kCookie};
};

TEST_F(HandlerTest, FreshTokenServesTheFileWithItsType) {
  // The explicit length keeps the embedded NUL byte, making the body 11 bytes.
  source_.Add("Books", "pics/a.jpg", std::string("\xFF\xD8jpeg\0data", 11));
  EXPECT_EQ(Get("Books", "pics/a.jpg"),
            "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=" + std::string(kCookie) +
                "; \r\nContent-type: image/jpeg\r\nContent-length:11\r\n" +
                std::string(kSecurityHeaders) + "\r\n" + std::string("\xFF\xD8jpeg\0data", 11));
  // "Keep-Alive" anywhere in the request text sets keep-alive in the reply header.
  EXPECT_EQ(Get("Books", "pics/a.jpg", "Connection: Keep-Alive\r\n"),
            SuccessHeader("image/jpeg", 11, true, kCookie) + std::string("\xFF\xD8jpeg\0data", 11));
  // The Host line, when there is one, must name this server.
  EXPECT_EQ(Get("Books", "pics/a.jpg", "Host: 127.0.0.1:8123\r\n"),
            Ok("image/jpeg", std::string("\xFF\xD8jpeg\0data", 11)));
  // A name that is neither loopback nor the local address refuses before the file is looked up.
  EXPECT_EQ(Get("Books", "pics/a.jpg", "Host: rebound.example:8123\r\n"), std::string(kRefusal));
}

TEST_F(HandlerTest, RefusalsCoverReplayStaleTokenAndMissingThings) {
  source_.Add("Books", "a.pdf", "%PDF");
  source_.Add("Books", "b.pdf", "%PDF-b");
  // Inserting and then erasing leaves "Closed" not open.
  source_.open.insert("Closed");
  source_.open.erase("Closed");
  const std::string refusal(kRefusal);

  EXPECT_EQ(Get("Books", "a.pdf"), Ok("application/pdf", "%PDF"));
  // The same token and path a second time hit the replay list.
  EXPECT_EQ(Get("Books", "a.pdf"), refusal) << "a replayed document path";
  // Made at kNow - 30000 and checked at kNow + 5, this token is 30005 ticks old and refused. The
  // one at 369 is 29005 ticks old and passes; its different token makes a new replay path.
  EXPECT_EQ(Get("Books", "b.pdf", "", kNow - 30000), refusal) << "a token older than 30 s";
  EXPECT_EQ(Get("Books", "b.pdf", "", kNow - 29000), Ok("application/pdf", "%PDF-b"));
  EXPECT_EQ(Get("Books", "missing.gif"), refusal);
  EXPECT_EQ(Get("Closed", "c.gif"), refusal) << "a database that is not open";
  EXPECT_EQ(Get("", "c.gif"), refusal);
  // A file name without a dot is refused before the storage is asked.
  EXPECT_EQ(Get("Books", "nodot"), refusal);
  EXPECT_EQ(Send(""), refusal);
  // An empty request and a bare "/" both yield an empty database, token and file name.
  EXPECT_EQ(Send("GET / HTTP/1.0\r\n\r\n"), refusal);
}

TEST_F(HandlerTest, TokensOfTheOldBuiltInMaskAreRefused) {
  source_.Add("Books", "a.pdf", "%PDF");
  // Signed with the checksum keys, while the handler holds HMAC keys.
  const std::string forged = MakeToken(kNow, "a.pdf", ChecksumKeys(0x6D3A91C5u));
  ASSERT_FALSE(forged.empty());
  EXPECT_EQ(Send("GET /Books/" + forged + "/a.pdf HTTP/1.0\r\n\r\n"), std::string(kRefusal));
  // The refused request stored a different path in the replay list, so a genuine token still
  // serves a.pdf.
  EXPECT_EQ(Get("Books", "a.pdf"), Ok("application/pdf", "%PDF"));
}

TEST_F(HandlerTest, ReplayListForgetsItsOldestEntries) {
  for (int i = 0; i < 12; ++i) source_.Add("Db", "d" + std::to_string(i) + ".txt", "t");
  // Each request uses its own tick, so each path is unique. All 12 are .txt documents that enter
  // the replay list.
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(Get("Db", "d" + std::to_string(i) + ".txt", "", kNow - i), Ok("text/plain", "t"));
  // Eleven entries were kept, then the three oldest went for the twelfth.
  EXPECT_EQ(Get("Db", "d0.txt", "", kNow), Ok("text/plain", "t"));
  // d3 and d11 are still listed under the same paths and are refused. d0 was trimmed and passes
  // again.
  EXPECT_EQ(Get("Db", "d3.txt", "", kNow - 3), std::string(kRefusal));
  EXPECT_EQ(Get("Db", "d11.txt", "", kNow - 11), std::string(kRefusal));
}

TEST_F(HandlerTest, CookieExemptsPicturesButNotDocuments) {
  source_.Add("Books", "p.gif", "GIF89a");
  source_.Add("Books", "d.pdf", "%PDF");
  const std::string cookie = "Cookie: QELIX=" + std::string(kCookie) + "\r\n";
  // The cookie waives the token, so "anything" stands in the token position.
  EXPECT_EQ(Send("GET /Books/anything/p.gif HTTP/1.0\r\n" + cookie + "\r\n"),
            Ok("image/gif", "GIF89a"));
  // PDF is a document type, so the cookie is ignored and "anything" fails as a token.
  EXPECT_EQ(Send("GET /Books/anything/d.pdf HTTP/1.0\r\n" + cookie + "\r\n"),
            std::string(kRefusal));
  // Only the server's own value, and only in a Cookie line.
  for (const std::string& request : std::vector<std::string>{
           "GET /Books/anything/p.gif HTTP/1.0\r\n\r\n",
        "GET /Books/anything/p.gif HTTP/1.0\r\nCookie: QELIX=true\r\n\r\n",
        "GET /Books/anything/p.gif?QELIX=" + std::string(kCookie) + " HTTP/1.0\r\n\r\n",
        "GET /Books/anything/p.gif HTTP/1.0\r\nReferer: x?QELIX=" + std::string(kCookie) +
            "\r\n\r\n"})
    EXPECT_EQ(Send(request), std::string(kRefusal)) << request;
  // A handler without a cookie value exempts nothing.
  RequestHandler bare(source_, keys_, "");
  // An empty server value matches nothing, not even an offered empty value.
  Reply r = bare.Handle("GET /Books/anything/p.gif HTTP/1.0\r\nCookie: QELIX=\r\n\r\n",
                        "127.0.0.1", 8123, kNow);
  EXPECT_TRUE(r.refused);
}

TEST_F(HandlerTest, EmbedWrapperPointsAtTheFileItself) {
  source_.Add("Books", "dir/doc.pdf", "%PDF");
  // After "?", the first 7 characters are skipped. The page's SRC reuses the embed request's own
  // token, with ".embed" removed from the path.
  EXPECT_EQ(Get("Books", "dir/doc.pdf.embed", "", kNow, "?1234567type='application/pdf'"),
            Ok("text/html", "<html><body><embed type='application/pdf' SRC='http://127.0.0.1:8123/Books/" +
                                MakeToken(kNow, "dir/doc.pdf.embed", keys_) +
                                "/dir/doc.pdf'></embed></body></html>"));
  const std::string noQuery = Get("Books", "dir/doc.pdf.embed", "", kNow + 1);
  // Without a query, the default attributes are used.
  EXPECT_NE(noQuery.find("<embed width='100%' height='100%' SRC="), std::string::npos) << noQuery;
  // The target none.pdf is not stored, so the embed is refused.
  EXPECT_EQ(Get("Books", "none.pdf.embed"), std::string(kRefusal));

  // Values are escaped; anything but name='value' pairs is refused.
  EXPECT_NE(Get("Books", "dir/doc.pdf.embed", "", kNow + 2, "?1234567a='<x>%26%22'%20b1=''")
                .find("<embed a='&lt;x&gt;&amp;&quot;' b1='' SRC="),
            std::string::npos);
  // The cases are a bare value, a tag break, a hyphen in the name, pairs without a space between
  // them, and an unclosed quote.
  for (const char* query : {"?1234567onload=alert(1)", "?1234567a='1'><script>x</script>",
                            "?1234567a-b='1'", "?1234567a='1'b='2'", "?1234567a='1"})
    EXPECT_EQ(Get("Books", "dir/doc.pdf.embed", "", kNow + 3, query), std::string(kRefusal)) << query;
  // The path is escaped where it lands in the page.
  source_.Add("Books", "x'><b>.pdf", "%PDF");
  // The file name itself contains a quote and angle brackets.
  const std::string page = Get("Books", "x'><b>.pdf.embed", "", kNow + 4);
  EXPECT_NE(page.find("/x&#39;&gt;&lt;b&gt;.pdf'></embed>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
}

TEST_F(HandlerTest, IncludeTagsInsertOtherFiles) {
  source_.Add("Site", "list.txt", "one\n\"two\"");
  source_.Add("Site", "raw.txt", "<b>\n</b>");
  // Judged by the expected page, the filelist type escapes newline and quote with backslashes, and
  // raw.txt comes in unchanged. A tag of another type gives nothing, as does the page including
  // itself.
  source_.Add("Site", "page.html",
              "<p><kvr_tag type=\"filelist\" data=\"list.txt\">|"
              "<kvr_tag data=raw.txt options=htmlentities>|<kvr_tag type=other data=list.txt>|"
              "<kvr_tag type=\"filelist\" data=\"page.html\">");
  EXPECT_EQ(Get("Site", "page.html"), Ok("text/html", "<p>one\\n\\\"two\\\"|<b>\n</b>||"));

  // Files that include each other end.
  source_.Add("Site", "a.htm", "A<kvr_tag data=b.htm>");
  source_.Add("Site", "b.htm", "B<kvr_tag data=a.htm>");
  // b.htm's include of a.htm is dropped because a.htm is already open.
  EXPECT_EQ(Get("Site", "a.htm"), Ok("text/html", "AB"));
  // The cycle check compares names as the storage resolves them.
  source_.Add("Site", "c.htm", "C<kvr_tag data=./C.HTM><kvr_tag data=\\c.htm>");
  // "./C.HTM" and "\c.htm" both name c.htm itself and are dropped.
  EXPECT_EQ(Get("Site", "c.htm"), Ok("text/html", "C"));
  // A page without tags is sent as stored.
  source_.Add("Site", "plain.html", std::string("x\0y", 3));
  // With no tag, the stored bytes are sent, NUL included.
  EXPECT_EQ(Get("Site", "plain.html"), Ok("text/html", std::string("x\0y", 3)));
}

// Every level of f0 .. f15 includes the next one four times: 4^16
// inclusions unchecked. The reply stops at kMaxIncludes.
TEST_F(HandlerTest, IncludesThatMultiplyAreCut) {
  for (int level = 0; level < 16; ++level) {
    // The htmlentities option keeps each level's markup out of the tag grammar.
    const std::string next = "<kvr_tag data=f" + std::to_string(level + 1) + ".htm options=htmlentities>";
    source_.Add("Site", "f" + std::to_string(level) + ".htm", "[" + next + next + next + next + "]");
  }
  // The deepest file f16 is plain text, so every fully expanded branch ends in "leaf".
  source_.Add("Site", "f16.htm", "leaf");
  const std::string reply = Get("Site", "f0.htm");
  const size_t leaves = [&] {
    size_t n = 0;
    for (size_t at = reply.find("leaf"); at != std::string::npos; at = reply.find("leaf", at + 1)) ++n;
    return n;
  }();
  size_t opened = 0;
  for (char c : reply) opened += c == '[';
  // Each "[" is one expanded f file and each "leaf" one expanded f16, so their sum counts the page
  // plus every include performed.
  EXPECT_EQ(opened + leaves, static_cast<size_t>(kMaxIncludes) + 1) << "the page and 64 includes";
  EXPECT_LT(reply.size(), 4096u);

  // Large includes stop at the size limit.
  const std::string big(6u << 20, 'x');
  // A 6 MiB item; eight includes of it would be 48 MiB unchecked.
  source_.Add("Site", "big.txt", big);
  std::string page;
  for (int i = 0; i < 8; ++i) page += "<kvr_tag data=big.txt options=htmlentities>";
  source_.Add("Site", "many.html", page);
  const std::string many = Get("Site", "many.html");
  // The reply may exceed kMaxIncludedBytes only by header-sized slack, yet it must hold at least
  // two whole copies.
  EXPECT_LE(many.size(), kMaxIncludedBytes + 1024);
  EXPECT_GE(many.size(), 2 * big.size());
}

}  // namespace
}  // namespace qelix::http
