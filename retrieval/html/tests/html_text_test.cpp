/*
 * Checks HtmlToText on short fragments by comparing its text with the expected text. Convert
 * starts every case from a zeroed request, and ExpectCases applies one set of options to a whole
 * list. The tests cover breaks and blank squeezing, dropped scripts and comments, malformed markup
 * that ends the text, and the entity table. A seeded random run checks that breaks never pile up.
 * The remaining tests cover the title becoming the Name member, numbered picture markers from an
 * image sink, and plain-text mode.
 */
#include "retrieval/html/html_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qelix::html {
namespace {

// Keeps the request beside the text so a test can read the members that the conversion added, such
// as Name from the title.
struct Converted {
  std::string text;
  draxil::RetrievalRequest request;
};

Converted Convert(std::string_view html, ConversionOptions options = {}) {
  Converted result{};
  // The request is zeroed so memberCount starts at 0 and no leftover member name keeps the title
  // from being added.
  std::memset(&result.request, 0, sizeof result.request);
  HtmlToText(html, options, result.request, result.text);
  return result;
}

struct Case {
  std::string html;
  std::string text;
};

// Every case uses the same options, and its html goes into the failure message so a failing case
// names itself.
void ExpectCases(const std::vector<Case>& cases, ConversionOptions options = {}) {
  for (const Case& c : cases) EXPECT_EQ(Convert(c.html, options).text, c.text) << "html: " << c.html;
}

TEST(HtmlToText, ParagraphsTablesAndBreaks) {
  // Repeated breaks collapse to two ("a<p><p><br><br><p>b" gives "a\n\nb"). Tags that only begin
  // like h or hr names add nothing. A run of blanks, 0xA0 bytes included, keeps only its first
  // character. Inside pre, line feeds stay but are cut to two.
  ExpectCases({
      // One LF after the paragraph, CR LF before the table, cells by blanks.
      {"<p>Para</p><table><tr><td>A</td><td>B</td></tr><tr><td>C</td></tr></table>After",
       "Para\n\r\n A B\n\n C\n After"},
      {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
      {"<h1>Head</h1>text<li>one<li>two", "Head\ntext\none\ntwo"},
      {"a<p><p><br><br><p>b", "a\n\nb"},
      {"<hr>a<h>b<href>c", "abc"},
      {"  lead   and\r\n\r\n trail  ", "lead and trail "},
      {" <p> <br>x<br> <br> <br>y", "x\n \n\ny"},  // squeezed blanks let no third break in
      {"a\xA0\xA0 b", "a\xA0" "b"},
      {"<pre>a\n\n\n\nb</pre>c\nd", "a\n\nbc d"},
  });
}

// Scripts, styles and comments are dropped with their content, and a script that is never closed
// drops the rest of the page. The 40-character "<x..." inside a script is longer than any tag
// name, yet the closing tag is still found.
TEST(HtmlToText, ScriptsAndCommentsLeaveNothing) {
  ExpectCases({
      {"One<script>var a = '<b>';</script> Two<!-- hidden --> Three<SCRIPT>x</Script>Four",
       "One Two ThreeFour"},
      // A "<" inside a script does not hide the closing tag.
      {"<script>if(a<b){f()}</script>Kept", "Kept"},
      {"<script>" + std::string("<") + std::string(40, 'x') + "</script>z", "z"},
      {"a<!--x--><!---->b<!-- <p> -->c", "abc"},
      {"a<script>never closed", "a"},
      {"a<style type=text/css>p { x: 1 }</STYLE>b", "ab"},
  });
}

// In markup mode, a "<" that never reaches ">" ends the text, and so does a 43-character tag name.
// An unclosed comment or title ends it too. Empty or unknown tags like "<>" and "<c d e>" vanish.
TEST(HtmlToText, MalformedMarkupEndsTheText) {
  ExpectCases({
      {"text<b", "text"},
      {"a<averyveryveryverylongtagnamebeyondthirtytwo>b", "a"},
      {"a<!-- never closed > b", "a"},
      {"a<title>never closed", "a"},
      {"a<>b<c d e>f", "abf"},
  });
}

// Entities are matched by prefix against an ordered table, so "&ltimes;" stops at the "lt" row and
// gives "<". An entity ends at ";" or at a blank that it swallows: "AT&T rocks" loses "&T " and
// gives "ATrocks", and "&amp x" gives "&x".
TEST(HtmlToText, EntityTable) {
  const std::vector<Case> cases = {
      {"a&nbsp;b", "a b"},    {"a &nbsp;b", "a b"},  {"&quot;", "\""},       {"&amp;", "&"},
      {"&AMP;", "&"},         {"&lt;", "<"},         {"&gt;", ">"},          {"&OElig;", "OE"},
      {"&Scaron;", "S"},      {"&Yuml;", "Y"},       {"&circ;", "^"},        {"&tilde;", "~"},
      {"x&ensp;y", "x y"},    {"x&emsp;y", "x y"},   {"x&thinsp;y", "x y"},  {"&zwnj;", "|"},
      {"&zwj;", "|"},         {"a&lrm;b", "ab"},     {"a&rlm;b", "ab"},      {"&ndash;", "-"},
      {"&mdash;", "\x97"},    {"&lsquo;", "\x91"},   {"&rsquo;", "\x92"},    {"&sbquo;", ","},
      {"&ldquo;", "\x93"},    {"&rdquo;", "\x94"},   {"&bdquo;", "\""},      {"&dagger;", "\x86"},
      {"&permil;", "\x89"},   {"&lsaquo;", "<"},     {"&rsaquo;", ">"},
      // Prefix match, first row wins; unknown and numeric entities vanish.
      {"&ltimes;", "<"},      {"&#169;x", "x"},      {"&copy;x", "x"},
      // The entity runs to the first blank (consumed) or ";".
      {"AT&T rocks", "ATrocks"}, {"x & y", "x y"},   {"tail&", "tail"},      {"&amp x", "&x"},
  };
  ExpectCases(cases);
}

// Joins 40 random fragments per round, 200 rounds in all. After conversion no more than two breaks
// may follow each other, and the text may not start with a break or a blank.
TEST(HtmlToText, NeverMoreThanTwoBreaksInARow) {
  const char* fragments[] = {"<p>", "</p>", "<br>", "<table>", "</table>", "<tr>", "</tr>", "<td>",
                             "<li>", "<h3>", "</h3>", "\r\n", " ", "w", "<pre>", "</pre>", "\n\n"};
  // The fixed seed makes every run build the same 200 pages, so any failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string html;
    for (int i = 0; i < 40; ++i) {
      // A linear congruential step; uint32_t arithmetic wraps it modulo 2^32.
      seed = seed * 1103515245 + 12345;
      // The upper bits are used because the low bits of a power-of-two-modulus generator repeat
      // with short periods.
      html += fragments[(seed >> 16) % std::size(fragments)];
    }
    const std::string text = Convert(html).text;
    int run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A CR LF pair counts as one break: i moves onto the LF, so run grows only once.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      run = (text[i] == '\r' || text[i] == '\n') ? run + 1 : 0;
      ASSERT_LE(run, 2) << "html: " << html << "\ntext: " << ::testing::PrintToString(text);
    }
    // Checks that leading breaks and blanks are trimmed from the text.
    ASSERT_TRUE(text.empty() || (text[0] != '\n' && text[0] != '\r' && text[0] != ' ')) << html;
  }
}

// The title is not part of the text. Its blanks and line ends squeeze to single blanks: "My
// Page\r\nTitle" becomes "My Page Title".
TEST(HtmlToText, TitleBecomesTheNameMember) {
  Converted c = Convert("<html><head><title>My  Page\r\nTitle</title></head><body>Text</body>");
  EXPECT_EQ(c.text, "Text");
  ASSERT_EQ(c.request.memberCount, 1);
  EXPECT_STREQ(c.request.members[0].name, "Name");
  EXPECT_STREQ(c.request.members[0].value, "My Page Title");

  // The title tag is found whatever its case and even when it carries attributes.
  EXPECT_STREQ(Convert("<TITLE lang=en>Doc</Title>x").request.members[0].value, "Doc");
  EXPECT_EQ(Convert("<title> </title>x").request.memberCount, 0);  // the text's title applies later
}

// When either of these two member names was set before the conversion, the title adds no member
// and its words stay in the text, giving "Ignoredx".
TEST(HtmlToText, TitleKeepsAnExistingName) {
  for (const char* existing : {"Name", "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5"}) {
    Converted c{};
    std::memset(&c.request, 0, sizeof c.request);
    draxil::AddMember(c.request, existing, "Set before");
    HtmlToText("<title>Ignored</title>x", {}, c.request, c.text);
    EXPECT_EQ(c.request.memberCount, 1);
    EXPECT_STREQ(c.request.members[0].value, "Set before");
    EXPECT_EQ(c.text, "Ignoredx");
  }
}

// Records every src it is offered and refuses only "refused.png", so a test sees both what reached
// the sink and what a refusal does to the text.
class RecordingSink : public ImageSink {
 public:
  bool StoreImage(std::string_view src) override {
    srcs.emplace_back(src);
    return src != "refused.png";
  }
  std::vector<std::string> srcs;
};

// Markers are numbered by stored images only, and each is padded with blanks. a + " HLNK00000000 "
// + "b " + nothing for the refused image + "c" + " HLNK00000001 " + "d" + nothing for the img
// without src + "e" gives the expected text.
TEST(HtmlToText, StoredImagesLeaveNumberedMarkers) {
  RecordingSink sink;
  ConversionOptions options;
  options.images = &sink;
  const Converted c = Convert(
      "a<img src=\"one%20two.png\">b <IMG alt=x SRC='refused.png'>c<img src = x.gif />d<img alt=none>e",
      options);
  EXPECT_EQ(c.text, "a HLNK00000000 b c HLNK00000001 de");
  // The sink gets the src with "%20" decoded; upper-case SRC and blanks around "=" are still
  // found. An img without src never reaches it.
  EXPECT_EQ(sink.srcs, (std::vector<std::string>{"one two.png", "refused.png", "x.gif"}));
  EXPECT_EQ(Convert("a<img src=x.png>b").text, "ab");  // no sink: pictures are not stored
}

// In plain-text mode CR LF is kept and four LFs become two. A long "<...>" is kept as text and
// ends nothing, double blanks squeeze, and "&amp;" and "<p>" stay as written.
TEST(HtmlToText, PlainTextKeepsLineBreaksAndMarkupCharacters) {
  ConversionOptions options;
  options.plainText = true;
  ExpectCases({{"line one\r\nline two\n\n\n\nend", "line one\r\nline two\n\nend"},
               {"see <https://example.org/a/very/long/path/beyond/the/tag/limit>  and\na < b",
                "see <https://example.org/a/very/long/path/beyond/the/tag/limit> and\na < b"},
               {"AT&T &amp; <p>co</p>", "AT&T &amp; <p>co</p>"}},
              options);
}

}  // namespace
}  // namespace qelix::html
