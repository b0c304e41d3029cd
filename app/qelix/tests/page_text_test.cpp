// Page transformation: carriage returns, picture references and marks.
#include <gtest/gtest.h>

#include "app/qelix/page_text.h"
#include "app/qelix/status_text.h"

namespace qelix::app {
namespace {

// Mode 0 turns each CRLF into LF. Mode 1 replaces every newline with " | " and ends the text with
// one newline, so "a\nb\n" becomes "a | b | \n". Mode 2 joins lines with spaces and ends the text
// with a newline.
TEST(PageTextTest, CarriageReturnModes) {
  EXPECT_EQ(ApplyCrMode(QStringLiteral("a\r\nb"), 0), QStringLiteral("a\nb"));
  EXPECT_EQ(ApplyCrMode(QStringLiteral("a\nb\n"), 1), QStringLiteral("a | b | \n"));
  EXPECT_EQ(ApplyCrMode(QStringLiteral("a\nb"), 2), QStringLiteral("a b\n"));
}

// Only a reference written without a space after HLNK is recognised, so "HLNK 0000001" passes
// through unchanged. Mode 0 drops the reference and leaves both spaces around it. Mode 1 writes
// "Pic. 3" for picture number 2, one more than the stored number, at offset 2 with length 6. Mode
// 2 puts one placeholder character in its place.
TEST(PageTextTest, PictureReferencesInEachMode) {
  const QString page = QStringLiteral("x HLNK00000002 y HLNK 0000001 z");
  EXPECT_EQ(TransformPage(page, 0, 0, QString()).text, QStringLiteral("x  y HLNK 0000001 z"));
  const PageText links = TransformPage(page, 0, 1, QString());
  EXPECT_EQ(links.text, QStringLiteral("x Pic. 3 y HLNK 0000001 z"));
  ASSERT_EQ(links.pictures.size(), 1u);
  EXPECT_EQ(links.pictures[0].offset, 2);
  EXPECT_EQ(links.pictures[0].length, 6);
  EXPECT_EQ(links.pictures[0].number, 2);
  const PageText embedded = TransformPage(page, 0, 2, QString());
  EXPECT_EQ(embedded.text.at(2), QChar(kPicturePlaceholder));
  EXPECT_EQ(embedded.pictures[0].length, 1);
}

// Marks are (offset, length) pairs for whole words matching a listed word in any case: "Реке" at
// 0, "РЕКИ" at 7 and "went" at 21. The words "рекорд" and "wentworth" only contain a listed word,
// so they stay unmarked.
TEST(PageTextTest, MarksAreWholeWordsOfAnyCase) {
  const PageText t = TransformPage(QStringLiteral("Реке и РЕКИ, рекорд; went wentworth"), 0, 1,
                                   QStringLiteral("река реке реки go went"));
  EXPECT_EQ(t.marks, (std::vector<MarkRange>{{0, 4}, {7, 4}, {21, 4}}));
}

// Results are truncated toward zero: 150 / 1.5 = 100 and 100 / 1.5 ≈ 66.7 gives 66; 600 / 6 = 100
// and 800 / 6 ≈ 133.3 gives 133.
TEST(PageTextTest, EmbeddedPicturesAreReduced) {
  EXPECT_EQ(EmbeddedPictureSize(QSize(100, 50)), QSize(100, 50));    // o = 1
  EXPECT_EQ(EmbeddedPictureSize(QSize(100, 150)), QSize(66, 100));   // o = 3: divisor 1.5
  EXPECT_EQ(EmbeddedPictureSize(QSize(800, 600)), QSize(133, 100));  // o = 12: divisor 6
}

// Page and document counts take singular or plural forms. With no results and a time, two spaces
// come before the time. SizeText truncates whole kilobytes (5000 / 1024 ≈ 4.9 gives 4) but prints
// megabytes with one decimal. The window title puts the database names inside "[ ]".
TEST(StatusTextTest, FoundAndSizeTexts) {
  EXPECT_EQ(SearchStatus(3, 1, 15, true), QStringLiteral("Found 3 pages in 1 document (by 15 msec)"));
  EXPECT_EQ(SearchStatus(1, 2, 7, true), QStringLiteral("Found 1 page in 2 documents (by 7 msec)"));
  EXPECT_EQ(SearchStatus(0, 0, 9, true), QStringLiteral("No documents found  (search time 9 msec)"));
  EXPECT_EQ(SearchStatus(0, 0, 0, false), QStringLiteral("No documents found"));
  EXPECT_EQ(SizeText(5000, 2), QStringLiteral("(4 Kb, 2 p.)"));
  EXPECT_EQ(SizeText(3 * 1048576 / 2, 300), QStringLiteral("(1.5 Mb, 300 p.)"));
  EXPECT_EQ(WindowTitle(QStringLiteral("A;B"), false), QStringLiteral("Qelix - [ A;B ]"));
}

}  // namespace
}  // namespace qelix::app
