/*
 * Checks two things. WriteWordText is tested on raw single-byte strings through Write, which
 * shrinks its output to the length returned. AssembleRawText is tested on streams built from a
 * DocSpec, including where pictures are found and how the text is cut to ccpText and to the
 * stream.
 */
#include "retrieval/word/word_text.h"

#include <gtest/gtest.h>

#include "retrieval/word/piece_table.h"
#include "retrieval/word/tests/doc_builder.h"

namespace qelix::word {
namespace {

std::string Write(std::string_view raw, const PictureMarker& marker = nullptr, size_t capacity = 1000) {
  std::string out(capacity, '\0');
  out.resize(WriteWordText(raw, marker, out));
  return out;
}

struct TextCase {
  const char* name;
  std::string raw;
  std::string text;
};

class WordText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WordText, Writes) { EXPECT_EQ(Write(GetParam().raw), GetParam().text); }

// In FieldBeginInsideFieldEndsIt, the outer IF field stops at the inner begin and writes nothing,
// and the inner one writes 1 and a blank. In FieldWithoutEnd, the result is written but the
// closing blank is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordText,
    ::testing::Values(
        TextCase{"ThreeCellRow", "a\x07" "b\x07" "c\x07\x07" "next", "a\tb\tc\t\nnext"},
        TextCase{"Breaks", "x\ry\vz\x0Cw\tv", "x\ny\nz\nw\tv"},
        TextCase{"SpecialCharacters", "a\x1E" "b\xA0" "c\x1F" "d\x01" "e\x08" "f\x80\xFF", "a-b cdef\x80\xFF"},
        TextCase{"HyperlinkKeepsDisplayText", "See \x13 HYPERLINK \"http://x/\" \x14the site\x15 more",
                 "See the site  more"},
        TextCase{"AutonumNumbers", "\x13 AUTONUM \x15One\r\x13 AUTONUM \x15Two", " 1One\n 2Two"},
        TextCase{"ResultKeepsControlCharacters", "\x13X\x14" "a\rb\x07\x15", "a\rb\x07 "},
        TextCase{"NulInFieldResult", std::string("\x13X\x14" "a\0b\x15", 7), "a b "},
        TextCase{"FieldWithoutEnd", "a\x13 code \x14result", "aresult"},
        TextCase{"FieldBeginInsideFieldEndsIt", "\x13 IF \x13 PAGE \x14" "1\x15 x", "1  x"},
        TextCase{"StrayFieldMarks", "a\x14" "b\x15" "c", "abc"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(WordText, PictureCharactersWriteMarkersFromTheirIndex) {
  std::vector<size_t> asked;
  // Ordinals come from the marker, not from a count of pictures. Index 1 gets 0, index 3 gets
  // none, and index 22, the picture inside the field result, gets 2, which leaves a gap.
  PictureMarker marker = [&](size_t index) -> std::optional<uint32_t> {
    asked.push_back(index);
    if (index == 3) return std::nullopt;  // a picture that could not be stored
    return static_cast<uint32_t>(asked.size() - 1);
  };
  EXPECT_EQ(Write("a\x01" "b\x08\x13 INCLUDEPICTURE \x14\x01\x15", marker),
                  "a HLNK00000000 b HLNK00000002  ");
  EXPECT_EQ(asked, (std::vector<size_t>{1, 3, 22}));
}

TEST(WordText, CutsTextThatDoesNotFit) {
  EXPECT_EQ(Write("Hello world", nullptr, 5), "Hello");
  // The marker text is cut like any other output, so six bytes hold only the a, the blank and
  // HLNK.
  EXPECT_EQ(Write("a\x01", [](size_t) { return std::optional<uint32_t>(7); }, 6), "a HLNK");
}

TEST(PieceTable, ConvertsPiecesAndListsPictures) {
  testing::DocSpec layout;
  layout.pieces = {{u"При\x0001вет"}, {std::u16string(u"caf\u00e9 \u0093q\u0094\0x", 10), true}, {u"\u2013\u20ac\u4e2d\u0008"}};
  auto [wd, table] = testing::BuildWordStreams(layout);
  std::optional<Fib> fib = ParseFib(wd);
  ASSERT_TRUE(fib);
  RawText raw = AssembleRawText(*fib, wd, table);
  EXPECT_EQ(raw.text, "\xCF\xF0\xE8\x01\xE2\xE5\xF2" "caf? \x93q\x94 x" "\x96\x88?\x08");
  ASSERT_EQ(raw.pictures.size(), 2u);
  // Indices run across pieces. The first piece holds 7 characters with a picture at 3, the
  // 10-character second piece covers 7 to 16, and the drawing character ends the third piece at
  // 20.
  EXPECT_EQ(raw.pictures[0].textIndex, 3u);
  // The first piece's 16-bit characters begin at 0x400, so the picture at index 3 lies 3 × 2 = 6
  // bytes in.
  EXPECT_EQ(raw.pictures[0].streamOffset, 0x400u + 6);
  EXPECT_FALSE(raw.pictures[0].drawing);
  EXPECT_EQ(raw.pictures[1].textIndex, 20u);
  EXPECT_TRUE(raw.pictures[1].drawing);
}

TEST(PieceTable, CutsToTheMainTextAndToTheStream) {
  testing::DocSpec layout;
  layout.pieces = {{u"main text"}, {u"footnote"}};
  // ccpText limits the text to its first 4 characters, so the second piece is dropped.
  layout.ccpText = 4;
  auto [wd, table] = testing::BuildWordStreams(layout);
  EXPECT_EQ(AssembleRawText(*ParseFib(wd), wd, table).text, "main");

  layout.ccpText = 0;
  auto [wd2, table2] = testing::BuildWordStreams(layout);
  // Six bytes past 0x400 hold three 16-bit characters, so only mai is read.
  wd2.resize(0x400 + 6);  // the stream ends inside the first piece
  EXPECT_EQ(AssembleRawText(*ParseFib(wd2), wd2, table2).text, "mai");
}

}  // namespace
}  // namespace qelix::word
