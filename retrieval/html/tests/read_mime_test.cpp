/*
 * Runs ReadMime and ReadEml on fixtures and built messages. The tests cover how the main text part
 * is chosen, pictures found by Content-Location, declared charsets read into Windows-1251, result
 * codes, and hostile input. ReadMessage runs ReadMime for a host that holds the message and
 * gathers the code and text. Tests that need ReadEml or the request itself build the request
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/html/html_reader.h"
#include "retrieval/html/tests/test_host.h"

namespace qelix::html {
namespace {

using testing::ReadFixture;
using testing::TestHost;
using testing::TestRequest;

// The request is kept so tests can read members and type code after the call.
struct MimeResult {
  int code;
  std::string text;
  TestRequest req;
};

MimeResult ReadMessage(TestHost& host, const std::string& message, const char* path = "/mail/m.eml") {
  // The code stays 0 until ReadMime runs; the request is sized to the message.
  MimeResult result{0, "", TestRequest(path, message.size())};
  result.code = ReadMime(result.req.request, host);
  result.text = result.req.Text();
  return result;
}

// The archive's HTML alternative is read. Its one stored picture leaves a marker, while the
// missing one leaves none.
TEST(ReadMime, WebArchiveReadsTheHtmlAlternativeAndItsPicture) {
  const std::string mht = ReadFixture("archive.mht");
  ASSERT_FALSE(mht.empty());
  TestHost host(mht);
  MimeResult r = ReadMessage(host, mht, "/saved/archive.mht");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.req.request.typeCode, draxil::kTypeMht);
  EXPECT_EQ(r.req.request.autoPages, 1);
  EXPECT_EQ(r.text,
            "HTML alternative \xE2\xE5\xF0\xF1\xE8\xFF with a picture  HLNK00000000  "
            "and one missing .\n ");
  EXPECT_EQ(r.req.Member("Name"), "Saved page");
  ASSERT_EQ(host.pictures.size(), 1u);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  EXPECT_EQ(host.pictures[0].substr(1, 3), "PNG");
  // StorePicture gets false as its second argument for each picture.
  EXPECT_FALSE(host.finalFlags[0]);
}

// The first src differs only in case from its Content-Location. "two.png" joined to the folder of
// "/mail/m.eml" gives "/mail/two.png". "cid:x" matches no part, so it leaves no marker and no
// blank.
TEST(ReadMime, PicturesAreFoundByContentLocation) {
  const std::string mht =
      "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"r\"\n\n"
      "--r\nContent-Type: text/html\n\n"
      "a<img src=\"HTTP://Host/Pics/One.gif\">b<img src=\"two.png\">c<img src=\"cid:x\">d\n"
      "--r\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n"
      "Content-Location: http://host/pics/one.gif\n\nR0lGODlh\n"
      "--r\nContent-Type: image/png\nContent-Location: /mail/two.png\n\nPNGDATA\n--r--\n";
  TestHost host(mht);
  const MimeResult r = ReadMessage(host, mht);
  ASSERT_EQ(r.code, 0);
  // Matched ignoring case; a relative src is joined to the document's folder.
  EXPECT_EQ(r.text, "a HLNK00000000 b HLNK00000001 cd");
  // The base64 part is stored decoded and the 8-bit part as sent.
  EXPECT_EQ(host.pictures, (std::vector<std::string>{"GIF89a", "PNGDATA"}));

  // Without picture storage the same message gives text without markers.
  TestHost noEngine(mht, /*canStore=*/false);
  EXPECT_EQ(ReadMessage(noEngine, mht).text, "abcd");
}

TEST(ReadMime, Windows1251LetterKeepsItsBytes) {
  const std::string eml = ReadFixture("letter_1251.eml");
  TestHost host(eml);
  MimeResult r = ReadMessage(host, eml);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.text,
            "\xCF\xEE\xF1\xF2\xE0\xE2\xEA\xE0 \xE7\xE0\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF "
            "\xED\xE0 \xE4\xE2\xE0 \xE4\xED\xFF.\n\n\xD1 \xF3\xE2\xE0\xE6\xE5\xED\xE8\xE5\xEC,\n"
            "\xC8\xE2\xE0\xED\xEE\xE2\n");
}

// ReadEml runs ReadMime and then sets the EML type code.
TEST(ReadMime, Koi8LetterWithBase64PlainBodyIsPreformatted) {
  const std::string eml = ReadFixture("letter_koi8.eml");
  TestHost host(eml);
  TestRequest req("/mail/letter.eml", eml.size());
  ASSERT_EQ(ReadEml(req.request, host), 0);
  EXPECT_EQ(req.request.typeCode, draxil::kTypeEml);
  // The declared KOI8-R read into Windows-1251; line breaks kept, blank runs squeezed.
  EXPECT_EQ(req.Text(), text::Utf8ToCp1251("Добрый день!\n\nОтчёт за май готов.\nДва файла во вложении.\n"));
}

// "Привет, мир" sent in each charset, 8-bit, as a plain and as an HTML body.
TEST(ReadMime, DeclaredCharsetIsReadIntoWindows1251) {
  // Each case encodes this UTF-8 word into its charset. Charset names match whatever their case or
  // quotes, and iso-8859-5 is given as raw bytes.
  const std::string word = "Привет, мир";
  const struct {
    const char* charset;
    std::string body;
  } cases[] = {
      {"koi8-r", text::FromUtf8(text::CodePage::kKoi8r, word)},
      {"KOI8-R", text::FromUtf8(text::CodePage::kKoi8r, word)},
      {"ibm866", text::FromUtf8(text::CodePage::kCp866, word)},
      {"cp866", text::FromUtf8(text::CodePage::kCp866, word)},
      {"utf-8", word},
      {"windows-1251", text::Utf8ToCp1251(word)},
      {"\"cp1251\"", text::Utf8ToCp1251(word)},
      {"iso-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2, \xDC\xD8\xE0"},
  };
  for (const auto& c : cases) {
    for (const char* type : {"text/plain", "text/html"}) {
      const std::string eml = std::string("MIME-Version: 1.0\nContent-Type: ") + type + "; charset=" + c.charset +
                              "\nContent-Transfer-Encoding: 8bit\n\n" + c.body + "\n";
      TestHost host(eml);
      const MimeResult r = ReadMessage(host, eml);
      ASSERT_EQ(r.code, 0) << c.charset << " " << type;
      // The word is 11 characters, one byte each in Windows-1251. Comparing only the first 11
      // bytes ignores the break after it.
      EXPECT_EQ(r.text.substr(0, 11), text::Utf8ToCp1251(word)) << c.charset << " " << type;
    }
  }
}

// Without a usable charset the bytes stay as sent, unless they are UTF-8;
// bytes invalid in the declared charset become "?".
TEST(ReadMime, UnknownOrMissingCharsetKeepsBytesAndBadBytesBecomeQuestionMarks) {
  // Traced through the last case: 0xFF is not UTF-8 and becomes "?", 0xD0 0x9F becomes one
  // Windows-1251 byte, and the 0xD0 cut off by the line end becomes "?". The third case has no
  // charset, but its valid UTF-8 is still converted.
  const struct {
    const char* contentType;
    std::string body;
    std::string text;
  } cases[] = {
      {"text/plain; charset=x-no-such-charset", "\xCF\xF0\xE8", "\xCF\xF0\xE8"},
      {"text/plain", "\xE4\xCF\xC2", "\xE4\xCF\xC2"},
      {"text/plain", "\xD0\x9F\xD1\x80", "\xCF\xF0"},
      {"text/plain; charset=utf-8", "a\xFF\xD0\x9F" "b\xD0", "a?\xCF" "b?"},
  };
  for (const auto& c : cases) {
    const std::string eml = std::string("Content-Type: ") + c.contentType + "\n\n" + c.body + "\n";
    TestHost host(eml);
    const MimeResult r = ReadMessage(host, eml);
    ASSERT_EQ(r.code, 0) << c.contentType;
    // A prefix is compared so the trailing break does not matter.
    EXPECT_EQ(r.text.substr(0, c.text.size()), c.text) << c.contentType;
  }
}

// A base64 HTML part in UTF-8 is decoded, converted, and then its markup is removed.
TEST(ReadMime, Utf8PartBecomesWindows1251) {
  // "<p>Привет</p>" in UTF-8, base64.
  const std::string eml =
      "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
      "PHA+0J/RgNC40LLQtdGCPC9wPg==\n";
  TestHost host(eml);
  const MimeResult r = ReadMessage(host, eml);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "\xCF\xF0\xE8\xE2\xE5\xF2\n");
}

// With no HTML part, the last plain part wins, even one nested a level deeper; the PDF part is
// passed over. Being plain text, its "<" and "&" stay.
TEST(ReadMime, LastPlainPartWinsWhenThereIsNoHtml) {
  const std::string eml =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"x\"\n\n"
      "--x\nContent-Type: text/plain\n\nfirst\n"
      "--x\nContent-Type: multipart/mixed; boundary=\"y\"\n\n"
      "--y\nContent-Type: text/plain\n\nsecond <not a tag & more\n--y--\n"
      "--x\nContent-Type: application/pdf\n\n%PDF\n--x--\n";
  TestHost host(eml);
  EXPECT_EQ(ReadMessage(host, eml).text, "second <not a tag & more");
}

// Code 2 means no buffer or a failed read, and code 4 means no text part. Code 3 means the text
// part gave empty text.
TEST(ReadMime, ResultCodes) {
  {
    TestHost host("x");
    TestRequest req("/m.eml", 1);
    req.request.buffer = nullptr;
    EXPECT_EQ(ReadMime(req.request, host), 2);
  }
  {
    TestHost host("From: a\n\nbody");
    host.failRead = true;
    EXPECT_EQ(ReadMessage(host, "From: a\n\nbody").code, 2);
  }
  const std::string noText =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"x\"\n\n"
      "--x\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\nAAAA\n--x--\n";
  TestHost noTextHost(noText);
  EXPECT_EQ(ReadMessage(noTextHost, noText).code, 4);

  const std::string empty = "Content-Type: text/html\n\n<html><body><!-- nothing --></body></html>\n";
  TestHost emptyHost(empty);
  EXPECT_EQ(ReadMessage(emptyHost, empty).code, 3);
}

TEST(ReadMime, HostileMessagesGiveACodeOrPartialText) {
  // Multiparts nested 1 000 deep around one HTML part.
  std::string deep = "MIME-Version: 1.0\n";
  for (int i = 0; i < 1000; ++i) {
    deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
            std::to_string(i) + "\n";
  }
  deep += "Content-Type: text/html\n\n<p>deep text</p>\n";
  for (int i = 999; i >= 0; --i) deep += "--b" + std::to_string(i) + "--\n";
  TestHost deepHost(deep);
  const MimeResult d = ReadMessage(deepHost, deep);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.text, "deep text\n");

  // The same nesting around many boundary-like lines would keep the parser
  // busy for minutes; it is refused up front.
  std::string lines;
  // 100,000 boundary-like lines placed right after the HTML body make Parse refuse the message, so
  // the code is 1.
  for (int i = 0; i < 100000; ++i) lines += "--a\n";
  std::string dashes = deep;
  dashes.insert(dashes.find("</p>\n") + 5, lines);
  TestHost dashesHost(dashes);
  EXPECT_EQ(ReadMessage(dashesHost, dashes).code, 1);

  // A broken base64 body decodes what it can.
  const std::string broken =
      "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVsbG8g!!d29y*bGQ=\x01\x02===AAA\n";
  TestHost brokenHost(broken);
  const MimeResult b = ReadMessage(brokenHost, broken);
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.text.rfind("Hello world", 0), 0u) << b.text;

  // Unterminated tags and a long line without ">" in the HTML part.
  std::string html = "Content-Type: text/html\n\n<p>start</p><b<i<u " + std::string(4u << 20, 'z');
  TestHost htmlHost(html);
  const MimeResult h = ReadMessage(htmlHost, html);
  EXPECT_EQ(h.code, 0);
  EXPECT_EQ(h.text, "start\n");

  // The read itself succeeds, so any code but 2 is accepted for these junk inputs.
  for (const std::string& junk : {std::string("\x00\x01\x02", 3), std::string("no headers at all"),
                                 std::string(1000, '-')}) {
    TestHost junkHost(junk);
    const MimeResult j = ReadMessage(junkHost, junk);
    EXPECT_NE(j.code, 2);
  }
}

}  // namespace
}  // namespace qelix::html
