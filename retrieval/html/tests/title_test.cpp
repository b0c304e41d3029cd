/*
 * Checks draxil::TitleFromText against a table of text, byte limit and expected title: leading
 * marks skipped, short lines joined, repeated marks collapsed, control bytes blanked, and the
 * limit keeping at most limit minus one bytes.
 */
#include "common/draxil/text_rules.h"

#include <gtest/gtest.h>

namespace qelix::html {
namespace {

TEST(HtmlTitle, Rules) {
  struct Case {
    const char* text;
    size_t limit;
    const char* title;
  } cases[] = {
      {"----------\r\n  First words here", 128, "First words here"},
      {"Short\nlines\nare\njoined", 128, "Short lines are joined"},
      {"A heading that is already longer than forty-five bytes\nsecond line", 128,
       "A heading that is already longer than forty-five bytes"},
      {"Dots... and !!! marks", 128, "Dots. and ! marks"},
      {"tab\tand\x01" "control", 128, "tab and control"},
      {"\xCE\xF2\xF7\xB8\xF2 2024", 128, "\xCE\xF2\xF7\xB8\xF2 2024"},
      {"abcdefghij", 5, "abcd"},
      {"--- !!! ---", 128, ""},
      {"", 128, ""},
  };
  // A text without any letter or digit, like the all-marks case, gives an empty title.
  for (const auto& c : cases) EXPECT_EQ(draxil::TitleFromText(c.text, c.limit), c.title) << c.text;
}

}  // namespace
}  // namespace qelix::html
