// The text of a BIFF8 "Workbook" stream: the cells of every sheet.
//
// Records are a 16-bit type, a 16-bit length and the data. The stream must
// begin with BOF (0x0809). EOF (0x000A) ends the globals or a sheet; SST
// (0x00FC, with its CONTINUE records 0x003C) holds the shared strings;
// LABELSST (0x00FD) places a shared string, NUMBER (0x0203) a double, RK
// (0x027E) and MULRK (0x00BD) numbers in the compact RK form. Numbers are
// printed with "%lg". Other records are skipped; reading ends at the end of
// the stream, at a record of type 0 or at a header that does not fit.
//
// Output: cells sorted by sheet, row and column, each followed by TAB; LF
// before a cell on another row than the previous cell, and a second LF
// when a row was skipped or the sheet changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qelix::office {

// At most `capacity` bytes of Windows-1251 text; the strings the reader
// keeps (shared strings and printed numbers) are held within `capacity`
// too.
std::string WorkbookText(std::span<const uint8_t> workbook, size_t capacity);

// The number an RK value stands for: bit 1 set, a 30-bit signed integer in
// bits 2-31; else the top 30 bits of a double; bit 0 set, divided by 100.
double DecodeRk(uint32_t rk);

}  // namespace qelix::office
