#include "retrieval/pdf/paged_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text/text.h"

namespace qelix::pdf {
namespace {

std::string Join(std::string text) {
  text.resize(JoinPagedLines(text.data(), text.size()));
  return text;
}

TEST(PagedText, JoinsLinesAndHyphenatedWords) {
  struct Case {
    const char* input;  // UTF-8; run through Windows-1251
    const char* expected;
  };
  const Case cases[] = {
      {"дли-\nна", "длина"},
      {"дли- \r\n  на", "длина"},
      {"3-\n4", "34"},  // any hyphen before a break joins
      {"line one\nline two", "line one line two"},
      {"a\r\n\r\nb", "a b"},
      {"a\n \nb", "a   b"},
      {"Title:\nnext", "Title:\nnext"},            // after a colon the break stays
      {"Title: \r\nnext", "Title: \r\nnext"},
      {"end.\nNext", "end.\nNext"},                // capital letters keep the break
      {"end.\nПерсона", "end.\nПерсона"},
      {"end\n", "end\n"},                          // nothing follows
      {"page end-\n   PG'R0001   ", "page end-\n   PG'R0001   "},  // a page marker keeps the hyphen
      {"x -y", "x -y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Join(text::Utf8ToCp1251(c.input)), text::Utf8ToCp1251(c.expected)) << c.input;
  }
}

TEST(PagedText, LongRunsOfBreaksStayLinear) {
  std::string text(1 << 20, '\n');
  text += "tail";
  EXPECT_EQ(Join(text), " tail");
}

}  // namespace
}  // namespace qelix::pdf
