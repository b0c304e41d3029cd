/*
 * Turns a BIFF8 record stream into tab- and line-separated cell text. Read walks the records from
 * offset 0 and adds shared strings and printed numbers to one list, strings_. Each cell becomes a
 * Cell that points into that list by index. Text then sorts the cells and writes them out, so it
 * must run after Read. One budget, starting at the capacity, is charged for each printed number
 * and is also passed to ParseSharedStrings.
 */
#include "retrieval/office/workbook_text.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "common/draxil/le_bytes.h"
#include "retrieval/office/shared_strings.h"

namespace qelix::office {

using draxil::Fits;
using draxil::Le16;
using draxil::Le32;

namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;

constexpr size_t kRecordHeader = 4;
constexpr size_t kSstCounts = 8;

struct Record {
  uint16_t type;
  std::span<const uint8_t> data;  // cut short at the end of the stream
  size_t next;                    // offset of the following record
};

// Returns false when the 4-byte header does not fit or the type is 0, and either one ends reading.
// When the length runs past the stream, the data is cut to what remains and next points past the
// end.
bool ReadRecord(std::span<const uint8_t> stream, size_t at, Record& record) {
  if (!Fits(stream, at, kRecordHeader)) return false;
  record.type = Le16(stream, at);
  const size_t length = Le16(stream, at + 2);
  const size_t start = at + kRecordHeader;
  // For example, a length of 14 with only 2 bytes left gives 2 bytes of data.
  record.data = stream.subspan(start, std::min(length, stream.size() - start));
  record.next = start + length;
  return record.type != 0;
}

struct Cell {
  uint64_t key;  // sheet, row, column
  size_t text;   // index in the reader's string list
  uint32_t sheet;
  uint16_t row;
};

class WorkbookReader {
 public:
  explicit WorkbookReader(size_t capacity) : budget_(capacity) {}

  void Read(std::span<const uint8_t> stream);
  std::string Text(size_t capacity);

 private:
  size_t ReadSharedStrings(std::span<const uint8_t> stream, const Record& sst);
  void AddCell(uint16_t row, uint16_t column, size_t text);
  void AddNumber(uint16_t row, uint16_t column, double value);

  // Bytes still allowed for kept strings. Each printed number costs its length plus one for its
  // TAB.
  size_t budget_;
  // Counts the EOF records seen so far: cells of the globals part get 0, cells of the first sheet
  // get 1, and so on.
  uint32_t sheet_ = 0;
  std::vector<std::string> strings_;
  size_t sharedFirst_ = 0;   // where the shared strings start in strings_
  size_t sharedCount_ = 0;
  std::vector<Cell> cells_;
};

void WorkbookReader::Read(std::span<const uint8_t> stream) {
  Record record;
  // The first record must be BOF. The loop then reads again from offset 0, so that BOF falls
  // through to default.
  if (!ReadRecord(stream, 0, record) || record.type != kBof) return;
  for (size_t at = 0; ReadRecord(stream, at, record); at = record.next) {
    std::span<const uint8_t> d = record.data;
    switch (record.type) {
      case kEof:
        ++sheet_;
        break;
      case kSst:
        // Jumps past the CONTINUE records that ReadSharedStrings consumed, so they are not read
        // again as records of their own.
        record.next = ReadSharedStrings(stream, record);
        break;
      case kLabelSst:
        // An index at or past sharedCount_ names a string the table did not yield, so it gives no
        // cell. Adding sharedFirst_ turns an SST index into a strings_ index.
        if (d.size() >= 10 && Le32(d, 6) < sharedCount_) AddCell(Le16(d, 0), Le16(d, 2), sharedFirst_ + Le32(d, 6));
        break;
      case kNumber:
        // The double is built from two little-endian 32-bit halves, with the low half at offset 6.
        if (d.size() >= 14) AddNumber(Le16(d, 0), Le16(d, 2), std::bit_cast<double>(uint64_t{Le32(d, 6)} | uint64_t{Le32(d, 10)} << 32));
        break;
      case kRk:
        if (d.size() >= 10) AddNumber(Le16(d, 0), Le16(d, 2), DecodeRk(Le32(d, 6)));
        break;
      // Each pair is 6 bytes, and 2 bytes must remain for the last column, which is not used. With
      // 18 bytes the pairs start at 4 and 10; then 16 + 8 > 18 ends the loop, giving two cells.
      case kMulRk:
        // Row, first column, then (format, RK) per cell, then the last column.
        for (size_t i = 0, cell = 4; cell + 6 + 2 <= d.size(); ++i, cell += 6)
          AddNumber(Le16(d, 0), static_cast<uint16_t>(Le16(d, 2) + i), DecodeRk(Le32(d, cell + 2)));
        break;
      default:
        break;
    }
  }
}

// Gathers the SST record and the CONTINUE records after it; returns the
// offset of the first record after them.
size_t WorkbookReader::ReadSharedStrings(std::span<const uint8_t> stream, const Record& sst) {
  // An SST shorter than its two counts yields no strings. Its CONTINUE records are then read as
  // ordinary records and fall to default.
  if (sst.data.size() < kSstCounts) return sst.next;
  const uint32_t uniqueCount = Le32(sst.data, 4);
  GatheredRecords gathered;
  gathered.data.assign(sst.data.begin() + kSstCounts, sst.data.end());
  // ends marks where each record's bytes stop within data, so the parser can tell the record
  // boundaries apart.
  gathered.ends.push_back(gathered.data.size());
  size_t next = sst.next;
  Record more;
  while (ReadRecord(stream, next, more) && more.type == kContinue) {
    gathered.data.insert(gathered.data.end(), more.data.begin(), more.data.end());
    gathered.ends.push_back(gathered.data.size());
    next = more.next;
  }
  std::vector<std::string> shared = ParseSharedStrings(gathered, uniqueCount, budget_);
  // Strings kept earlier, such as printed numbers, stay in front, so shared index i lives at
  // strings_[sharedFirst_ + i]. A later SST replaces both fields.
  sharedFirst_ = strings_.size();
  sharedCount_ = shared.size();
  std::move(shared.begin(), shared.end(), std::back_inserter(strings_));
  return next;
}

void WorkbookReader::AddCell(uint16_t row, uint16_t column, size_t text) {
  // Sorting by this key orders cells by sheet, then row, then column, with the column masked to 11
  // bits. For example, sheet 1, row 2, column 3 gives (65538 << 11) | 3 = 134221827.
  const uint64_t key = (uint64_t{sheet_} << 16 | row) << 11 | (column & 0x7FF);
  cells_.push_back({key, text, sheet_, row});
}

void WorkbookReader::AddNumber(uint16_t row, uint16_t column, double value) {
  char printed[64];
  int n = std::snprintf(printed, sizeof printed, "%lg", value);
  // A failed print, or one that does not fit, adds no cell. With capacity 10, "12345" costs 6 and
  // leaves 4, so a following "67890", which costs 6, is dropped.
  if (n < 0 || static_cast<size_t>(n) + 1 > budget_) return;
  budget_ -= static_cast<size_t>(n) + 1;
  strings_.emplace_back(printed, static_cast<size_t>(n));
  AddCell(row, column, strings_.size() - 1);
}

std::string WorkbookReader::Text(size_t capacity) {
  // A stable sort keeps cells with the same key in record order.
  std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });
  std::string out;
  const Cell* previous = nullptr;
  for (const Cell& cell : cells_) {
    // With capacity 0 this stops at the first cell, giving an empty string.
    if (out.size() >= capacity) break;
    if (previous && (cell.sheet != previous->sheet || cell.row != previous->row)) {
      out += '\n';
      // Rows 0 then 2 give two LFs, while rows 0 then 1 give one. The row is promoted to int, so
      // 65535 + 1 does not wrap.
      if (cell.sheet != previous->sheet || cell.row > previous->row + 1) out += '\n';
    }
    out.append(strings_[cell.text], 0, capacity - std::min(capacity, out.size()));
    out += '\t';
    previous = &cell;
  }
  // A TAB or LF can overshoot the capacity. With capacity 12 and "abcdefgh" on rows 0 and 1,
  // "abcdefgh\t\n" is 10 bytes and "ab" fills it to 12. The TAB makes 13, so the text is cut back
  // to "abcdefgh\t\nab".
  if (out.size() > capacity) out.resize(capacity);
  return out;
}

}  // namespace

double DecodeRk(uint32_t rk) {
  double value;
  if (rk & 0x2) {
    // The shift is done on int32_t, so the sign is kept: (-7 << 2) | 2 decodes to -7.
    value = static_cast<int32_t>(rk) >> 2;
  } else {
    // The two flag bits are cleared and the rest becomes the high word of the double: 0x3FF80000
    // gives 1.5.
    value = std::bit_cast<double>(uint64_t{rk & 0xFFFFFFFCu} << 32);
  }
  // For example, (42 << 2) | 3 gives 42 / 100 = 0.42.
  return (rk & 0x1) ? value / 100 : value;
}

std::string WorkbookText(std::span<const uint8_t> workbook, size_t capacity) {
  // The same capacity serves both as the budget for kept strings and as the limit on the output.
  WorkbookReader reader(capacity);
  reader.Read(workbook);
  return reader.Text(capacity);
}

}  // namespace qelix::office
