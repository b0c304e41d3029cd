#include "retrieval/office/workbook_text.h"

#include <gtest/gtest.h>

#include "retrieval/office/tests/office_builders.h"

namespace qelix::office {
namespace {

using namespace testing;

std::string Text(const std::string& stream, size_t capacity = 1 << 16) {
  return WorkbookText({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()}, capacity);
}

// A workbook: globals (with `globals` records) and the given sheets.
std::string Workbook(const std::string& globals, const std::vector<std::string>& sheets) {
  std::string out = Bof() + globals + Eof();
  for (const std::string& sheet : sheets) out += Bof() + sheet + Eof();
  return out;
}

TEST(WorkbookText, FirstRowNumbersWithoutLeadingBreak) {
  EXPECT_EQ(Text(Workbook("", {Number(0, 0, 1.5) + Number(0, 1, 100)})), "1.5\t100\t");
}

TEST(WorkbookText, RkValues) {
  struct Case {
    uint32_t rk;
    double value;
  };
  const Case cases[] = {
      {42u << 2 | 3, 0.42},                        // integer, divided by 100
      {static_cast<uint32_t>(-7) << 2 | 2, -7},    // negative integer
      {0x3FF80000, 1.5},                           // top bits of a double
      {0x3FF80000 | 1, 0.015},                     // double, divided by 100
      {0x40934A00, 1234.5},                        // 0x40934A0000000000
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecodeRk(c.rk), c.value) << std::hex << c.rk;
  EXPECT_EQ(Text(Workbook("", {Rk(0, 0, 42u << 2 | 3)})), "0.42\t");
}

TEST(WorkbookText, RowsSheetsAndOrder) {
  const std::string sst = Sst(4, 4, SstString("a") + SstString("b") + SstString("c") + SstString("d"));
  const std::string sheet1 = LabelSst(2, 1, 1) + LabelSst(0, 0, 0) + Number(2, 0, 3) + LabelSst(1, 0, 2);
  const std::string sheet2 = LabelSst(5, 3, 3);
  // Cells sort by row and column; a skipped row and a new sheet give an
  // empty line, the next row one LF.
  EXPECT_EQ(Text(Workbook(sst, {sheet1, sheet2})), "a\t\nc\t\n3\tb\t\n\nd\t");
}

TEST(WorkbookText, MulRkGivesOneCellPerValue) {
  const std::string mulrk = Biff(0x00BD, Le(3, 2) + Le(1, 2) + Le(15, 2) + Le(0x3FF80000, 4) + Le(15, 2) +
                                             Le(100u << 2 | 2, 4) + Le(2, 2));
  EXPECT_EQ(Text(Workbook("", {mulrk})), "1.5\t100\t");
}

TEST(WorkbookText, NotAWorkbook) {
  EXPECT_EQ(Text(""), "");
  EXPECT_EQ(Text(Number(0, 0, 1) + Bof() + Number(0, 0, 2)), "");
}

TEST(WorkbookText, SharedStringsAcrossContinueRecords) {
  // "Hello" starts compressed and goes on in 16-bit characters after the
  // boundary; the second string carries runs and extended data that cross
  // the next boundary.
  const std::string hello = Le(10, 2) + '\0' + "Hello";
  const std::string world = Le(5, 2) + '\x0C' + Le(2, 2) + Le(3, 4) + "world" + std::string(8, 'r') + "ext";
  const std::string data = hello + '\x01' + Utf16(u" \u043C\u0438\u0440!") + world + SstString("last");
  const size_t firstBoundary = hello.size();
  const size_t secondBoundary = firstBoundary + 1 + 10 + 3 + 2 + 4 + 5 + 4;  // inside the runs
  const std::string globals = Sst(3, 3, data, {firstBoundary, secondBoundary});
  EXPECT_EQ(Text(Workbook(globals, {LabelSst(0, 0, 0) + LabelSst(0, 1, 1) + LabelSst(0, 2, 2)})),
            "Hello \xEC\xE8\xF0!\tworld\tlast\t");
}

TEST(WorkbookText, LyingTablesKeepWhatWasRead) {
  struct Case {
    const char* name;
    std::string globals;
    std::string expected;
  };
  const Case cases[] = {
      // More strings announced than stored: the table ends with the data,
      // and cells naming missing strings are left out.
      {"unique count too high", Sst(1000, 1000, SstString("one") + SstString("two")), "one\ttwo\t\n9\t"},
      {"string longer than the data", Sst(2, 2, SstString("one") + Le(60000, 2) + '\0' + "short"), "one\t\n9\t"},
      {"half a wide character", Sst(1, 1, Le(2, 2) + '\x01' + "A"), "9\t"},
      {"cut header", Sst(2, 2, SstString("one") + "\x05"), "one\t\n9\t"},
      {"huge run count", Sst(2, 2, Le(3, 2) + '\x08' + Le(65535, 2) + "abc" + SstString("two")), "abc\t\n9\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sheet;
    for (uint32_t i = 0; i < 5; ++i) sheet += LabelSst(0, static_cast<uint16_t>(i), i);
    EXPECT_EQ(Text(Workbook(c.globals, {sheet + Number(1, 0, 9)})), c.expected);
  }
}

TEST(WorkbookText, StringsAndTextStayWithinCapacity) {
  // Kept strings share the capacity: the second number no longer fits.
  const std::string numbers = Workbook("", {Number(0, 0, 12345) + Number(1, 0, 67890)});
  EXPECT_EQ(Text(numbers, 10), "12345\t");
  // The text is cut at the capacity however often a string is used.
  std::string sheet;
  for (uint16_t row = 0; row < 1000; ++row) sheet += LabelSst(row, 0, 0);
  const std::string shared = Workbook(Sst(1, 1, SstString("abcdefgh")), {sheet});
  EXPECT_EQ(Text(shared, 12), "abcdefgh\t\nab");
  EXPECT_EQ(Text(shared, 0), "");
}

TEST(WorkbookText, DamagedRecordsAreSkipped) {
  // A cell record too short for its fields, a record running past the end.
  const std::string stream = Bof() + Biff(0x0203, "abc") + Number(0, 0, 1) + Le(0x0203, 2) + Le(14, 2) + "xx";
  EXPECT_EQ(Text(stream), "1\t");
}

}  // namespace
}  // namespace qelix::office
