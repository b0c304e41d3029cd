// The stored form of record contents: a stream of u32 values,
// little-endian, 512 per 2048-byte page, the tail of the last page zero.
//
//   literal         bit 31 set, bits 30..24 zero, one to three characters in
//                   bits 23..16, 15..8, 7..0 (a zero byte ends them early)
//   word reference  bit 31 clear, bits 30..29 case code, bits 28..26
//                   separator code, bits 25..0 vocabulary index + 1
//   end             any value whose bits 23..0 are all zero
//
// A word reference stands for the vocabulary word followed by the text of
// its separator code; the case code says how to restore the letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qelix::vocab {

inline constexpr size_t kPageBytes = 2048;
inline constexpr size_t kValuesPerPage = kPageBytes / 4;
// The encoder reserves this many values per input page.
inline constexpr size_t kReservedValuesPerPage = 768;

inline constexpr uint32_t kLiteralBit = 0x80000000u;
inline constexpr uint32_t kEndTestMask = 0x00FFFFFFu;
inline constexpr uint32_t kIndexMask = 0x03FFFFFFu;
inline constexpr int kCaseShift = 29;
inline constexpr int kSeparatorShift = 26;
// References must keep bits 23..0 non-zero and readable by the index builder.
inline constexpr uint32_t kMaxReference = 0x00FFFFFFu;

enum CaseCode : uint32_t { kCaseAsStored = 0, kCaseFirstUpper = 1, kCaseAllUpper = 2 };

enum SeparatorCode : uint32_t {
  kSepNone = 0,     // any other character; it follows as a literal
  kSepSpace = 1,
  kSepComma = 2,
  kSepPeriod = 3,
  kSepColon = 4,
  kSepQuestion = 5,
  kSepLineBreak = 6,  // a carriage return or a line feed
  kSepHyphen = 7,
};

// What decoding writes after a word for each separator code.
inline constexpr std::string_view kSeparatorText[8] = {"", " ", ", ", ". ", ": ", "? ", "\n", "-"};

// Real-page mark written by the encoder: "PG'R" and four hex digits,
// between blanks. Decoding removes the first "PG'R" and the four after it.
inline constexpr std::string_view kAutoMark = " PG'R0000 ";
inline constexpr std::string_view kPageMarkPrefix = "PG'R";
inline constexpr size_t kPageMarkLength = 8;
// Input positions between two automatic marks.
inline constexpr size_t kAutoMarkInterval = 3072;

inline uint32_t MakeReference(uint32_t index_plus_one, uint32_t separator, uint32_t case_code) {
  return (case_code << kCaseShift) | (separator << kSeparatorShift) | index_plus_one;
}

}  // namespace qelix::vocab
