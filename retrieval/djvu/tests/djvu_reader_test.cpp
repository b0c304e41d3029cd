/*
 * Runs ReadDjvu through TestHost on fixture files and on files built in the test. Read captures
 * the request fields and the buffer text. Words and Markers reduce that text to what the checks
 * compare: word lists without markers, and marker strings in order. One test compares against
 * djvutxt output when that program is installed.
 */
#include "retrieval/djvu/djvu_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/djvu/tests/djvu_tools.h"
#include "retrieval/djvu/tests/iff_builder.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::djvu {
namespace {

using qelix::testing::TestHost;

struct DjvuRun {
  int result = 0;
  uint32_t typeCode = 0;
  int autoPages = -1;
  int memberCount = -1;
  std::string text;  // Windows-1251
};

// The buffer is zeroed and one byte longer than the file, like the buffer the reader expects.
// autoPages starts at 7 so that a reset to 0 can be seen.
DjvuRun Read(const std::string& bytes, bool failRead = false, bool withBuffer = true) {
  TestHost host(bytes);
  host.failRead = failRead;
  std::vector<char> buffer(bytes.size() + 1, 0);
  auto request = std::make_unique<draxil::RetrievalRequest>();
  *request = {};
  request->size = static_cast<uint32_t>(bytes.size());
  request->buffer = withBuffer ? buffer.data() : nullptr;
  request->autoPages = 7;
  DjvuRun run;
  run.result = ReadDjvu(*request, host);
  run.typeCode = request->typeCode;
  run.autoPages = request->autoPages;
  run.memberCount = request->memberCount;
  // Taken as a C string, so the text ends at the first NUL.
  run.text = buffer.data();
  return run;
}

std::string Fixture(const std::string& name) { return testing::ReadFile(testing::SourcePath("retrieval/djvu/tests/data/" + name)); }

// Words of Windows-1251 text, page markers left out.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The appended blank flushes the last word.
  for (char c : text + ' ') {
    if (text::IsWordChar1251(static_cast<uint8_t>(c))) {
      word += c;
    } else if (!word.empty()) {
      // Markers are left out, so the test compares only the page text.
      if (!word.starts_with("PG'R")) words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::vector<std::string> Markers(const std::string& text) {
  std::vector<std::string> markers;
  // Each marker is "PG'R" plus four hex digits, 8 bytes.
  for (size_t at = 0; (at = text.find("PG'R", at)) != std::string::npos; at += 4) markers.push_back(text.substr(at, 8));
  return markers;
}

TEST(DjvuReader, SetsTypeAndPagesAndNoMembers) {
  DjvuRun run = Read(Fixture("single.djvu"));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.typeCode, draxil::kTypeDjvu);
  EXPECT_EQ(run.autoPages, 0);
  EXPECT_EQ(run.memberCount, 0);
}

TEST(DjvuReader, FixturesGiveTheirPages) {
  struct Case {
    const char* file;
    std::vector<std::string> markers;
    std::string words;  // UTF-8, blank-separated
  };
  const Case cases[] = {
      {"single.djvu", {"PG'R0000"}, "Hello world from the scanner second line Привет мир"},
      {"notext.djvu", {"PG'R0000"}, ""},
      {"three.djvu", {"PG'R0000", "PG'R0001", "PG'R0002"}, "First page text Елка and еж Third page closes the document"},
      // The index file of an indirect document holds no pages.
      {"indirect/index.djvu", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DjvuRun run = Read(Fixture(c.file));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Markers(run.text), c.markers);
    // The reader keeps Ё and ё; folding them is the common clean-up's job.
    std::string text = run.text;
    for (char& ch : text) {
      // Folds Ё and ё (0xA8, 0xB8 in Windows-1251) to Е and е (0xC5, 0xE5) before comparing with
      // the expected words.
      if (ch == '\xA8') ch = '\xC5';
      if (ch == '\xB8') ch = '\xE5';
    }
    EXPECT_EQ(Words(text), Words(text::Utf8ToCp1251(c.words)));
  }
}

TEST(DjvuReader, PagesStayInOrderAroundAnEmptyPage) {
  DjvuRun run = Read(Fixture("three.djvu"));
  const size_t first = run.text.find("PG'R0000"), second = run.text.find("PG'R0001"), third = run.text.find("PG'R0002");
  ASSERT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos);
  EXPECT_NE(run.text.substr(0, first).find("First"), std::string::npos);
  // Between the first and second markers there are only blanks: the middle page has no text. The +
  // 8 skips the first marker itself.
  EXPECT_EQ(run.text.substr(first + 8, second - first - 8).find_first_not_of(' '), std::string::npos);
  EXPECT_NE(run.text.substr(second, third - second).find("Third"), std::string::npos);
}

TEST(DjvuReader, SameWordsAsDjvutxt) {
  if (!testing::HaveProgram("djvutxt")) GTEST_SKIP() << "djvutxt is not installed";
  for (const char* name : {"single.djvu", "three.djvu"}) {
    SCOPED_TRACE(name);
    // djvutxt prints UTF-8, so its output is converted before the words are compared.
    std::string peer = testing::CommandOutput("djvutxt '" + testing::SourcePath(std::string("retrieval/djvu/tests/data/") + name) + "'");
    ASSERT_FALSE(peer.empty());
    EXPECT_EQ(Words(Read(Fixture(name)).text), Words(text::Utf8ToCp1251(peer)));
  }
}

TEST(DjvuReader, JoinsLinesOfRunningText) {
  const std::string file = testing::DjvuFile(testing::PageWithText("Title:\nfirst exam-\nple line\nand the next\nEnd\n"));
  // The expected text has the hyphenated break joined into one word and the middle lines joined
  // with blanks. The lines "Title:" and "End" keep their breaks, and the single page's marker
  // comes last.
  EXPECT_EQ(Read(file).text, "Title:\nfirst example line and the next\nEnd\n   PG'R0000   ");
}

TEST(DjvuReader, Failures) {
  EXPECT_EQ(Read("not a djvu file").result, -1);
  // An empty file is shorter than the magic, so it is refused like any other non-DjVu file.
  EXPECT_EQ(Read("").result, -1);
  EXPECT_EQ(Read("not a djvu file").text, "");
  // A failed host read and a missing buffer both give 2.
  EXPECT_EQ(Read(Fixture("single.djvu"), /*failRead=*/true).result, 2);
  EXPECT_EQ(Read(Fixture("single.djvu"), false, /*withBuffer=*/false).result, 2);
}

}  // namespace
}  // namespace qelix::djvu
