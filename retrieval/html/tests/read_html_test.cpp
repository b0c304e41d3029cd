/*
 * Runs ReadHtml from end to end through TestHost and TestRequest. The tests check the text, type
 * code and members, the link records given to the host, UTF-8 conversion, and result codes. Each
 * test builds a host around the page bytes and a request sized to the page. It then reads the text
 * and members back through TestRequest and the records through TestHost.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/draxil/doc_types.h"
#include "retrieval/html/html_reader.h"
#include "retrieval/html/tests/test_host.h"

namespace qelix::html {
namespace {

using testing::ReadFixture;
using testing::TestHost;
using testing::TestRequest;

TEST(ReadHtml, PageWithTableScriptsEntitiesAndPictures) {
  const std::string page = ReadFixture("page.html");
  ASSERT_FALSE(page.empty());
  TestHost host(page);
  // The page's folder, "/home/user/docs/report/", is what relative picture paths are joined to.
  TestRequest req("/home/user/docs/report/page.html", page.size());
  ASSERT_EQ(ReadHtml(req.request, host), 0);

  EXPECT_EQ(req.request.typeCode, draxil::kTypeHtml);
  EXPECT_EQ(req.request.autoPages, 1);
  // Source line ends between tags become single blanks between the breaks.
  EXPECT_EQ(req.Text(),
            "Annual report\n \n"
            "Sales grew by 10 % \x97 the best year so far.\n \r\n\n"
            "Region \xD1\xF3\xEC\xEC\xE0\n \nNorth 1 200\n  \n"
            "Pictures:  HLNK00000000  and  HLNK00000001 \n \n"
            "Between two scripts stays.\n ");
  // The title keeps its entities as written.
  EXPECT_EQ(req.Member("Name"), "\xCE\xF2\xF7\xB8\xF2 &amp; summary of the year");

  // One 269-byte link record per stored picture, in page order.
  ASSERT_EQ(host.records.size(), 2u);
  EXPECT_EQ(host.records[0].size(), 269u);
  EXPECT_EQ(TestHost::LinkPath(host.records[0]), "/home/user/docs/report/images/chart.png");
  EXPECT_EQ(TestHost::LinkPath(host.records[1]), "/home/user/docs/shared/logo big.gif");
}

TEST(ReadHtml, PagesStoredInADatabaseLinkToStoredNames) {
  const std::string page = "<p>x<img src=\"pics/a.png\"><img src=\"" + std::string(300, 'p') + ".png\">y";
  TestHost host(page);
  TestRequest req("kvr:\\Base\\home\\user\\page.htm", page.size());
  ASSERT_EQ(ReadHtml(req.request, host), 0);
  // The second path is too long for a link record: no record, no marker.
  EXPECT_EQ(req.Text(), "x HLNK00000000 y");
  ASSERT_EQ(host.records.size(), 1u);
  // Numbering uses stored pictures only, so the single marker is 00000000.
  EXPECT_EQ(TestHost::LinkPath(host.records[0]), "home\\user\\pics/a.png");
}

// A host that cannot store pictures gets no sink, so images leave neither records nor markers.
TEST(ReadHtml, NoPicturesWithoutAnEngine) {
  const std::string page = "a<img src=x.png>b";
  TestHost host(page, /*canStore=*/false);
  TestRequest req("/d/p.html", page.size());
  ASSERT_EQ(ReadHtml(req.request, host), 0);
  EXPECT_EQ(req.Text(), "ab");
  EXPECT_TRUE(host.records.empty());
}

TEST(ReadHtml, OfficePageGivesCustomProperties) {
  const std::string page = ReadFixture("word_page.htm");
  TestHost host(page);
  TestRequest req("/d/contract.htm", page.size());
  ASSERT_EQ(ReadHtml(req.request, host), 0);
  // The four members include Name; "Author" is not among them.
  EXPECT_EQ(req.request.memberCount, 4);
  EXPECT_EQ(req.Member("Project"), "\xCF\xEE\xF1\xF2\xE0\xE2\xEA\xE0-2024");
  EXPECT_EQ(req.Member("Client"), "\xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8\xEA\xE0");
  EXPECT_EQ(req.Member("Reviewer"), "Ivanov");
  EXPECT_EQ(req.Member("Author"), "<absent>");
  EXPECT_EQ(req.Member("Name"), "\xC4\xEE\xE3\xEE\xE2\xEE\xF0 \xEF\xEE\xF1\xF2\xE0\xE2\xEA\xE8");
  // These words are in the page but must not reach the text.
  EXPECT_EQ(req.Text().find("Not a custom"), std::string::npos);
  // rfind at 0 checks that the text starts with this line.
  EXPECT_EQ(req.Text().rfind("\xC4\xEE\xE3\xEE\xE2\xEE\xF0 \xEF\xEE\xF1\xF2\xE0\xE2\xEA\xE8 \xB9 17\n", 0), 0u);
}

// A UTF-8 page, title included, becomes Windows-1251, and a character with no Windows-1251 byte
// becomes "?". A leading byte-order mark vanishes, and a page that is not valid UTF-8 keeps its
// bytes.
TEST(ReadHtml, Utf8PagesBecomeWindows1251) {
  struct Case {
    std::string page, text, name;
  } cases[] = {
      {"<title>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</title>"
       "<p>\xD0\x9C\xD0\xB8\xD1\x80 \xE2\x80\x9Cq\xE2\x80\x9D \xE6\x97\xA5</p>",
       "\xCC\xE8\xF0 \x93q\x94 ?\n", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"\xEF\xBB\xBF<p>plain</p>", "plain\n", "<absent>"},
      // Not UTF-8 (a lone Windows-1251 letter): the bytes stay.
      {"<p>\xCC\xE8\xF0 caf\xC3\xA9</p>", "\xCC\xE8\xF0 caf\xC3\xA9\n", "<absent>"},
  };
  for (const Case& c : cases) {
    TestHost host(c.page);
    TestRequest req("/d/p.html", c.page.size());
    ASSERT_EQ(ReadHtml(req.request, host), 0);
    EXPECT_EQ(req.Text(), c.text);
    EXPECT_EQ(req.Member("Name"), c.name);
  }
}

// Code 2 means no buffer or a failed read. Code 3 means the text came out empty, as it does for a
// page holding only a title.
TEST(ReadHtml, ResultCodes) {
  TestHost host("<p>text</p>");
  TestRequest noBuffer("/d/p.html", 11);
  noBuffer.request.buffer = nullptr;
  EXPECT_EQ(ReadHtml(noBuffer.request, host), 2);

  host.failRead = true;
  TestRequest failing("/d/p.html", 11);
  EXPECT_EQ(ReadHtml(failing.request, host), 2);

  // The title-only page still gives code 3: the title goes to a member, not to the text.
  for (const std::string page : {"<html><script>x</script><!-- c --></html>", "", "<title>Only</title>"}) {
    TestHost emptyHost(page);
    TestRequest req("/d/p.html", page.size());
    EXPECT_EQ(ReadHtml(req.request, emptyHost), 3) << page;
    EXPECT_EQ(req.Text(), "");
  }
}

// 100u << 20 is 104,857,600 bytes after a "<" that never closes. The text before it is kept and
// the code is 0.
TEST(ReadHtml, HugeLineWithoutTagEndKeepsTheTextBefore) {
  std::string page = "<p>kept text</p><";
  page.append(100u << 20, 'a');
  TestHost host(page);
  TestRequest req("/d/huge.html", page.size());
  ASSERT_EQ(ReadHtml(req.request, host), 0);
  EXPECT_EQ(req.Text(), "kept text\n");
}

}  // namespace
}  // namespace qelix::html
