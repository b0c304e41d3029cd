// Locations: pages, local files, the rewrite of document-server URLs with
// a fresh token the server accepts, token renewal and link take-over.
#include <gtest/gtest.h>

#include "common/text/text.h"
#include "engine/base/tick.h"
#include "engine/http/access_token.h"
#include "engine/http/request.h"
#include "engine/http/request_handler.h"
#include "engine/http/tests/fake_source.h"
#include "viewer/core/document_token.h"
#include "viewer/core/location.h"

namespace qelix::viewer {
namespace {

TEST(LocationTest, LocalFilesAndPages) {
  struct Case {
    const char* text;
    const char* file;
    int page;
    const char* extension;
  };
  // "#40" sets page 40, but "C# notes" keeps its '#' because no digits follow it. ".PDF" is
  // lowered to ".pdf". The dot in "dir.d" gives "README" no extension. A file URL is
  // percent-decoded ("a%20b" → "a b"), and "localhost" is dropped.
  const Case cases[] = {
      {"/home/u/book.djvu#40", "/home/u/book.djvu", 40, ".djvu"},
      {"/home/u/Book.PDF", "/home/u/Book.PDF", 0, ".pdf"},
      {"/home/u/C# notes.txt", "/home/u/C# notes.txt", 0, ".txt"},  // not a page
      {"/home/u/dir.d/README", "/home/u/dir.d/README", 0, ""},
      {"file:///tmp/a%20b.pdf#3", "/tmp/a b.pdf", 3, ".pdf"},
      {"file://localhost/tmp/x.png", "/tmp/x.png", 0, ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto location = ParseLocation(c.text, 1000);
    ASSERT_TRUE(location);
    EXPECT_FALSE(location->http);
    EXPECT_EQ(location->file, c.file);
    EXPECT_EQ(location->page, c.page);
    EXPECT_EQ(location->extension, c.extension);
  }
  // "" and "a.b" are 3 characters or less. "ftp" is another scheme. Two URLs lack a database or a
  // path, one has an empty database, one has port 99999 above 65535, and one has an empty host.
  for (const char* bad : {"", "a.b", "ftp://host/db/a.pdf", "http://host", "http://host/db",
                          "http://host//a.pdf", "http://host:99999/db/a.pdf", "http://:80/db/a.pdf"}) {
    EXPECT_FALSE(ParseLocation(bad, 1000)) << bad;
  }
}

TEST(LocationTest, ServerUrlGetsAFreshTokenForItsPath) {
  const uint32_t tick = base::TickCount();
  // The backslashes become slashes, the query and the page are split off, and the token is made
  // from the tick and "a/b.doc" with the server's own keys.
  auto location = ParseLocation("http://127.0.0.1:8123/Books\\a\\b.doc?x=1#3", tick);
  ASSERT_TRUE(location);
  EXPECT_TRUE(location->http);
  EXPECT_EQ(location->host, "127.0.0.1");
  EXPECT_EQ(location->port, 8123);
  EXPECT_EQ(location->database, "Books");
  EXPECT_EQ(location->path, "a/b.doc");
  EXPECT_EQ(location->query, "x=1");
  EXPECT_EQ(location->page, 3);
  EXPECT_EQ(location->extension, ".doc");
  EXPECT_EQ(location->token, http::MakeToken(tick, "a/b.doc", http::LoadTokenKeys()));
  EXPECT_EQ(location->ObjectPath(), "/Books/" + location->token + "/a/b.doc");
  EXPECT_EQ(location->Url(), "http://127.0.0.1:8123" + location->ObjectPath() + "?x=1");
  EXPECT_EQ(location->HostHeader(), "127.0.0.1:8123");

  // The host loses its brackets but the Host header puts them back, and the port defaults to 80.
  auto v6 = ParseLocation("http://[::1]/Db/x.pdf", tick);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 80);
  EXPECT_EQ(v6->HostHeader(), "[::1]:80");
}

// The request a viewer makes from a location is one the server accepts:
// names with blanks, '%', '#'-free Cyrillic and deep folders, longer than
// 256 characters too.
TEST(LocationTest, TheServerAcceptsTheRewrittenRequest) {
  http::testing::FakeSource source;
  const std::string deep = std::string(300, 'd') + "/end.pdf";
  // Names with a blank, a literal '%', Cyrillic text and a 300-character folder, which only come
  // through if escaping and the server's decoding agree.
  const std::string names[] = {"docs/Annual report 100%.pdf", "книги/Сад и река.pdf", deep};
  for (const std::string& name : names)
    source.Add(text::Utf8ToCp1251("Книги"), text::Utf8ToCp1251(name), "%PDF-1.4");
  const std::string cookie = "run-cookie";
  http::RequestHandler handler(source, http::LoadTokenKeys(), cookie);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const uint32_t tick = base::TickCount();
    auto location = ParseLocation("http://127.0.0.1:8123/Книги/" + name + "#2", tick);
    ASSERT_TRUE(location);
    const std::string request =
        "GET " + location->ObjectPath() + " HTTP/1.0\r\nHost: 127.0.0.1:8123\r\n\r\n";
    // The handler sees the request 5 ticks after the token was made, well inside the token's
    // validity. The 8 in the expected header is the length of "%PDF-1.4".
    const http::Reply reply = handler.Handle(request, "127.0.0.1", 8123, tick + 5);
    EXPECT_FALSE(reply.refused);
    EXPECT_EQ(reply.header, http::SuccessHeader("application/pdf", 8, false, cookie));
  }
}

TEST(LocationTest, StaleTokensAndDocumentRequestsAreRenewed) {
  // Adding 100000 keeps now - 31000 from wrapping below zero when the tick count is small.
  const uint32_t now = base::TickCount() + 100000;
  const auto path = [](uint32_t tick, const std::string& name) {
    return "/Db/" + MakeDocumentToken(text::Utf8ToCp1251(name), tick) + "/" + name;
  };
  // A picture with a good token keeps it.
  EXPECT_FALSE(RenewedServerPath(path(now - 1000, "pics/a b.jpg"), now));
  // A token older than 30 s, one made for another name, and any document
  // request get a new one.
  const std::string wrong_name =
      "/Db/" + MakeDocumentToken("pics/other.jpg", now - 10) + "/pics/z.jpg";
  // A token 31000 ticks old, one made for another name, and a page request only 10 ticks old are
  // all renewed. Each result must split back into "Db", a token valid for its own name at `now`,
  // and the same name.
  for (const std::string& asked :
       {path(now - 31000, "pics/a b.jpg"), wrong_name, path(now - 10, "pages/index.htm")}) {
    SCOPED_TRACE(asked);
    auto renewed = RenewedServerPath(asked, now);
    ASSERT_TRUE(renewed);
    const http::PathParts parts = http::SplitPath(*renewed);
    EXPECT_EQ(parts.database, "Db");
    EXPECT_TRUE(DocumentTokenValid(parts.token, parts.fileName, now));
    EXPECT_EQ("/Db/" + parts.token + "/" + parts.fileName, *renewed);
  }
  // Each path has too few parts, an empty name after the token, or no leading '/', and none gets a
  // new path.
  for (const char* short_path : {"/favicon.ico", "/Db/only", "/Db/token/", "Db/t/a.jpg"})
    EXPECT_FALSE(RenewedServerPath(short_path, now)) << short_path;
}

TEST(LocationTest, LinksTakenOverAndTheirTokensDropped) {
  struct Case {
    const char* url;
    bool in_place;
  };
  // Extensions are matched regardless of case, after the query and fragment are dropped, and are
  // taken from the last segment only: "dir.v2/b.pdf" is a PDF. A trailing '/' and "about:blank"
  // have no extension, so they open in place.
  const Case cases[] = {
      {"http://127.0.0.1:8123/Db/1A_x/b.htm", true},
      {"http://127.0.0.1:8123/Db/1A_x/b.HTML?q=1#top", true},
      {"http://127.0.0.1:8123/Db/1A_x/web/archive.mht", true},
      {"http://127.0.0.1:8123/Db/1A_x/folder/", true},
      {"javascript:void(0)", true},
      {"about:blank", true},
      {"http://127.0.0.1:8123/Db/1A_x/dir.v2/b.pdf", false},
      {"http://127.0.0.1:8123/Db/1A_x/book.djvu#3", false},
      {"mailto:someone@example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NavigatesInPlace(c.url), c.in_place) << c.url;

  // The "1A2B_k3v9" segment is removed. In the next check "dir" is not taken for a token, so
  // nothing is cut, and a non-HTTP URL also stays as it is.
  EXPECT_EQ(WithoutToken("http://127.0.0.1:8123/Db/1A2B_k3v9/dir/b.pdf"),
            "http://127.0.0.1:8123/Db/dir/b.pdf");
  // Not a token in that place: the URL stays as it is.
  EXPECT_EQ(WithoutToken("http://127.0.0.1:8123/Db/dir/b.pdf"), "http://127.0.0.1:8123/Db/dir/b.pdf");
  EXPECT_EQ(WithoutToken("mailto:x@example.com"), "mailto:x@example.com");
}

}  // namespace
}  // namespace qelix::viewer
