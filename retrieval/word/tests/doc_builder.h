// Writes small Word documents for the reader tests: a FIB, the text as one
// or more pieces, and a table stream holding the piece table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"

namespace qelix::testing {

struct DocPiece {
  std::u16string text;
  bool compressed = false;  // single-byte piece: the low byte of each character
};

struct DocSpec {
  std::vector<DocPiece> pieces;
  uint32_t ccpText = 0;  // 0: all the characters of the pieces
  bool tableInFib = true;  // false: the FIB names "1Table", which is not written
};

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The FIB and text bytes of "WordDocument" and the "0Table" bytes.
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>> BuildWordStreams(const DocSpec& layout) {
  constexpr uint32_t kTextStart = 0x400;
  std::vector<uint8_t> wd(kTextStart, 0);
  std::vector<uint32_t> cps{0};
  std::vector<uint32_t> fcs;
  for (const DocPiece& piece : layout.pieces) {
    uint32_t at = static_cast<uint32_t>(wd.size());
    for (char16_t c : piece.text) {
      wd.push_back(static_cast<uint8_t>(c));
      if (!piece.compressed) wd.push_back(static_cast<uint8_t>(c >> 8));
    }
    fcs.push_back(piece.compressed ? (at * 2) | 0x40000000 : at);
    cps.push_back(cps.back() + static_cast<uint32_t>(piece.text.size()));
  }
  std::vector<uint8_t> plc;
  for (uint32_t cp : cps) Put32(plc, plc.size(), cp);
  for (uint32_t fc : fcs) {
    size_t at = plc.size();
    plc.resize(at + 8, 0);
    Put32(plc, at + 2, fc);
  }
  std::vector<uint8_t> table(8, 0);  // the piece table never starts at 0
  table.push_back(2);
  Put32(table, table.size(), static_cast<uint32_t>(plc.size()));
  table.insert(table.end(), plc.begin(), plc.end());

  // Enough of the FIB's header for other programs to take it as Word 97.
  wd[0x00] = 0xEC;
  wd[0x01] = 0xA5;
  wd[0x02] = 0xC1;
  Put32(wd, 0x18, kTextStart);
  Put32(wd, 0x1C, static_cast<uint32_t>(wd.size()));
  wd[0x20] = 14;
  wd[0x3E] = 22;
  wd[0x98] = 0x5D;
  wd[0x0A] = 0;
  wd[0x0B] = layout.tableInFib ? 0x10 : 0x12;  // 16-bit characters; table "0Table" or "1Table"
  Put32(wd, 0x4C, layout.ccpText ? layout.ccpText : cps.back());
  Put32(wd, 0x1A2, 8);
  Put32(wd, 0x1A6, static_cast<uint32_t>(table.size() - 8));
  return {wd, table};
}

inline bool WriteDoc(const std::string& path, const DocSpec& layout) {
  auto [wd, table] = BuildWordStreams(layout);
  auto file = cfb::CompoundFile::Create(path, 3);
  if (!file.ok()) return false;
  auto wdId = (*file)->CreateStream(cfb::kRootId, u"WordDocument");
  auto tableId = (*file)->CreateStream(cfb::kRootId, u"0Table");
  if (!wdId.ok() || !tableId.ok()) return false;
  return (*file)->Write(*wdId, 0, wd) == cfb::Error::kOk && (*file)->Write(*tableId, 0, table) == cfb::Error::kOk &&
         (*file)->Commit() == cfb::Error::kOk;
}

}  // namespace qelix::testing
