// The readers as RetrieveText runs them: chosen by extension, followed by
// the common clean-up (code-page detection, line breaks, the title).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/api/retrieve.h"
#include "retrieval/html/tests/test_host.h"

namespace qelix::html {
namespace {

using testing::ReadFixture;
using testing::TestHost;
using testing::TestRequest;

// Passed as the flags argument of RetrieveDocument; the sample-letter test below also runs with 0
// and expects the same title either way.
constexpr uint32_t kDetectCodePage = 0x4000;

// The upper-case ".EML" path still yields kTypeEml, so the reader is chosen by extension
// regardless of its case.
TEST(RetrieveHtmlAndMail, Koi8LetterComesOutInWindows1251WithTheMailCode) {
  const std::string eml = ReadFixture("letter_koi8.eml");
  TestHost host(eml);
  TestRequest req("/mail/letter.EML", eml.size());
  // TestRequest gives a zero-filled buffer of the document's size plus one, so the text written
  // back ends with a terminating zero.
  ASSERT_EQ(draxil::RetrieveDocument(req.request, kDetectCodePage, host), 0);
  EXPECT_EQ(req.request.typeCode, draxil::kTypeEml);
  // "Добрый день!" in Windows-1251; the line ends stay.
  EXPECT_EQ(req.Text().substr(0, 14), "\xC4\xEE\xE1\xF0\xFB\xE9 \xE4\xE5\xED\xFC!\n\n");
  // The Name member is the first line of the text without its line breaks: its 12 bytes equal the
  // text's first 12.
  EXPECT_EQ(req.Member("Name").substr(0, 12), "\xC4\xEE\xE1\xF0\xFB\xE9 \xE4\xE5\xED\xFC!");
}

// The sample collection's letter: a KOI8-R plain body under a UTF-8 subject.
TEST(RetrieveHtmlAndMail, Koi8SampleLetterGetsItsTitleInWindows1251) {
  // QELIX_SOURCE_DIR names the source root; without it, paths are taken relative to the working
  // directory.
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/samples/collection/russian/pismo.eml", std::ios::binary);
  const std::string eml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream read gives an empty string when the sample is missing, so this stops the test
  // before the loop runs on nothing.
  ASSERT_FALSE(eml.empty());
  // Each flags value gets a fresh host and request, since RetrieveDocument fills the request it is
  // given.
  for (uint32_t flags : {0u, kDetectCodePage}) {
    TestHost host(eml);
    TestRequest req("/russian/pismo.eml", eml.size());
    ASSERT_EQ(draxil::RetrieveDocument(req.request, flags, host), 0);
    // The expected title is built from a UTF-8 literal through Utf8ToCp1251, so both sides are
    // compared in Windows-1251; the streamed flags show which run failed.
    EXPECT_EQ(req.Member("Name").substr(0, 14), text::Utf8ToCp1251("Города на реке")) << flags;
  }
}

TEST(RetrieveHtmlAndMail, PagesAndArchivesByExtension) {
  struct Case {
    const char* fixture;
    const char* path;
    uint32_t type;
  } cases[] = {
      {"page.html", "/d/page.html", draxil::kTypeHtml},
      {"word_page.htm", "/d/contract.HTM", draxil::kTypeHtml},
      {"page.html", "/d/page.shtml", draxil::kTypeHtml},
      {"archive.mht", "/d/archive.mht", draxil::kTypeMht},
  };
  for (const Case& c : cases) {
    const std::string bytes = ReadFixture(c.fixture);
    // With canStore false the host reports that it cannot store pictures, and each page must still
    // be retrieved.
    TestHost host(bytes, /*canStore=*/false);
    TestRequest req(c.path, bytes.size());
    ASSERT_EQ(draxil::RetrieveDocument(req.request, kDetectCodePage, host), 0) << c.path;
    EXPECT_EQ(req.request.typeCode, c.type) << c.path;
    // Member returns "<absent>" when no member has the name, so this checks that a Name member was
    // set.
    EXPECT_NE(req.Member("Name"), "<absent>") << c.path;
  }
}

}  // namespace
}  // namespace qelix::html
