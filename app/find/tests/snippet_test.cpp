// Marking the query words in page text and cutting snippets.
#include <gtest/gtest.h>

#include "app/find/snippet.h"
#include "common/text/text.h"

namespace qelix::find {
namespace {

// The marked words of `text`, as they stand in it.
std::vector<std::string> Marked(const std::string& text, const std::vector<Mark>& marks) {
  // Mark offsets and lengths count code points, not UTF-8 bytes. The text is therefore widened
  // first, and each marked character is encoded back on its own.
  const std::u32string chars = text::Utf8ToUtf32(text);
  std::vector<std::string> words;
  for (const Mark& m : marks) {
    // A mark past the end fails here; the loop bound below still stops at the last character, so
    // the test reports the fault instead of reading out of range.
    EXPECT_LE(m.offset + m.length, chars.size());
    std::string word;
    for (size_t i = m.offset; i < m.offset + m.length && i < chars.size(); ++i)
      text::AppendUtf8(word, chars[i]);
    words.push_back(word);
  }
  return words;
}

// The expected marks show whole words only: "riverside" and "wentworth" are passed over, and in
// "реки-то" only "реки" is marked. Case is ignored, and "Елка" matches the form "ёлка".
TEST(SnippetTest, MarksWholeWordsOfEveryFormIgnoringCaseAndYo) {
  const MarkWords words("(river rivers ) (река реки реке ) (ёлка ) went");
  const struct {
    const char* text;
    std::vector<std::string> marked;
  } cases[] = {
      {"Boats on the River, rivers and riverside.", {"River", "rivers"}},
      {"По РЕКЕ плыли; у реки-то", {"РЕКЕ", "реки"}},
      {"Елка и ёлка, ЁЛКА", {"Елка", "ёлка", "ЁЛКА"}},
      {"they went; wentworth", {"went"}},
      {"nothing here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Marked(c.text, FindMarks(c.text, words)), c.marked) << c.text;
  // An empty word list yields no marks.
  EXPECT_TRUE(FindMarks("river", MarkWords("")).empty());
}

TEST(SnippetTest, CleansThePageText) {
  // The expected result shows the cleaning. CR LF and the tab turn into single blanks, and the
  // glued token after "river" disappears. The spaced "HLNK 0000001" stays, the escape character
  // goes but "[2J" stays, and blank runs shrink to one blank.
  const Snippet s = MakeSnippet("A\r\nriver\tHLNK0000001Fflows\x1b[2J  by HLNK 0000001 end\n\n",
                                MarkWords("river"));
  EXPECT_EQ(s.text, "A river flows [2J by HLNK 0000001 end");
  // "river" starts at character 2, after "A ", and is 5 characters long; offsets refer to the
  // cleaned text.
  EXPECT_EQ(s.marks, (std::vector<Mark>{{2, 5}}));
}

TEST(SnippetTest, MemberPageReadsAsNamesAndValues) {
  // Each inner element becomes "Name: value; " with the "o:" prefix dropped and entities decoded.
  // The outer Document element is not listed, and blanks after the markup are trimmed.
  EXPECT_EQ(MemberPageText("<o:Document><o:Type>65795</o:Type><o:Name>Fish &amp; &lt;chips&gt;</o:Name>"
                           "<o:Empty></o:Empty></o:Document>   "),
            "Type: 65795; Name: Fish & <chips>; Empty: ; ");
  EXPECT_EQ(MemberPageText("plain text"), "plain text");
  // Cut markup keeps what was whole.
  EXPECT_EQ(MemberPageText("<o:Document><o:Type>1</o:Type><o:Name>no end"), "Type: 1; ");
}

// The page is 60 Cyrillic words, the sentence holding both forms of "река", then 60 Latin words,
// so the marks sit far from both ends.
TEST(SnippetTest, CutsRoundTheFirstMarkAtBlanks) {
  std::string page;
  for (int i = 0; i < 60; ++i) page += "слово" + std::to_string(i) + " ";
  page += "Река течёт, река течёт. ";
  for (int i = 0; i < 60; ++i) page += "word" + std::to_string(i) + " ";
  const Snippet s = MakeSnippet(page, MarkWords("река"), 120);
  const std::u32string chars = text::Utf8ToUtf32(s.text);
  // At most 122 characters: the 120-character window plus an ellipsis at each end.
  EXPECT_LE(chars.size(), 122u);  // the window and two ellipses
  EXPECT_EQ(chars.front(), U'\u2026');
  EXPECT_EQ(chars.back(), U'\u2026');
  // U+2026 takes three bytes in UTF-8, so byte 3 is the first character after the leading
  // ellipsis.
  EXPECT_TRUE(s.text.substr(3).starts_with("слово"));  // cut at a blank, after the ellipsis
  EXPECT_EQ(Marked(s.text, s.marks), (std::vector<std::string>{"Река", "река"}));
  // An offset above 10 shows that the window begins some words before the first mark rather than
  // at it.
  EXPECT_GT(s.marks.front().offset, 10u);  // context before the first mark

  // Without marks the snippet is the start of the page; a short page is whole.
  const Snippet start = MakeSnippet(page, MarkWords("absent"), 40);
  // With no match the page start is taken, and no leading ellipsis is expected.
  EXPECT_TRUE(start.text.starts_with("слово0 слово1"));
  EXPECT_TRUE(start.marks.empty());
  // The page fits the 40-character window, so it comes back whole, only trimmed and with blanks
  // collapsed.
  EXPECT_EQ(MakeSnippet(" short  page ", MarkWords("page"), 40).text, "short page");
}

TEST(SnippetTest, AMarkLongerThanTheWindowIsKept) {
  const std::string word(50, 'x');
  // The 50-character word exceeds the window of 10, yet the expected mark is the whole word, not a
  // cut piece.
  const Snippet s = MakeSnippet("a b c " + word + " d e f g h", MarkWords(word), 10);
  EXPECT_EQ(Marked(s.text, s.marks), (std::vector<std::string>{word}));
}

}  // namespace
}  // namespace qelix::find
