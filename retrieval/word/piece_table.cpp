/*
 * Builds the main text one byte per character and lists the picture characters in it.
 * AssembleRawText takes the piece table from the Clx in the table stream and walks the pieces in
 * order. It hands each piece's stream position and character count to Assembler, which decodes the
 * characters, converts them to Windows-1251, appends them, and records characters 1 and 8 with
 * their stream offset and text position. The total stays under the smaller of ccpText and the
 * stream size.
 */
#include "retrieval/word/piece_table.h"

#include <algorithm>

#include "common/text/text.h"
#include "common/draxil/le_bytes.h"

namespace qelix::word {
namespace {

using draxil::Le16;
using draxil::Le32;

// Clx entry tags, the 8-byte piece descriptor whose fc sits at byte 2, and bit 30 of fc, which
// marks a single-byte piece.
constexpr uint8_t kClxPropertyModifier = 1;
constexpr uint8_t kClxPieceTable = 2;
constexpr size_t kPieceDescriptorBytes = 8;
constexpr uint32_t kCompressedFlag = 0x40000000;

// Windows-1252 marks of 0x80-0x9F, which single-byte pieces use; 0 where the
// code page has none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII passes through unchanged, and characters the code page lacks become '?'.
uint8_t To1251(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  int b = text::UnicodeToByte(text::CodePage::kCp1251, cp);
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

// Bytes 0x80-0x9F go through the table, with gaps becoming '?'. Other bytes are taken as the code
// point of the same value.
char32_t FromCompressed(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : U'?';
  return b;
}

class Assembler {
 public:
  Assembler(std::span<const uint8_t> wd, RawText& out) : wd_(wd), out_(out) {}

  // In a single-byte piece the fc with its flag cleared, halved, is the byte offset: fc 0x40000800
  // starts at 0x400, one byte per character. The count is cut to the characters wholly inside the
  // stream: 16-bit characters from 0x4F0 in a 0x500-byte stream give at most 8.
  void AddPiece(uint32_t fc, uint64_t count) {
    const bool compressed = fc & kCompressedFlag;
    const uint64_t start = compressed ? (fc & ~kCompressedFlag) / 2 : fc;
    const uint64_t width = compressed ? 1 : 2;
    if (start >= wd_.size()) return;
    count = std::min(count, (wd_.size() - start) / width);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = start + i * width;
      char32_t cp = compressed ? FromCompressed(wd_[at]) : Le16(wd_, at);
      Add(To1251(cp), at);
    }
  }

 private:
  // Zero is replaced before the picture test. textIndex is taken before the push, so it is the
  // character's own position.
  void Add(uint8_t c, uint64_t streamOffset) {
    if (c == 0) c = ' ';
    if (c == kInlinePictureChar || c == kDrawingChar) {
      PictureRef ref;
      ref.streamOffset = streamOffset;
      ref.textIndex = out_.text.size();
      ref.drawing = c == kDrawingChar;
      out_.pictures.push_back(ref);
    }
    out_.text.push_back(static_cast<char>(c));
  }

  std::span<const uint8_t> wd_;
  RawText& out_;
};

// The piece table's character positions and descriptors inside the Clx, or
// an empty span when the Clx holds none.
std::span<const uint8_t> FindPieceTable(std::span<const uint8_t> clx) {
  // A property-modifier entry is a tag, a 16-bit size and that many bytes, and is skipped. The
  // piece-table entry is a tag and a 32-bit length, and its length is cut at the Clx end. Any
  // other tag ends the search.
  size_t at = 0;
  while (at < clx.size()) {
    if (clx[at] == kClxPropertyModifier) {
      at += 3 + Le16(clx, at + 1);
    } else if (clx[at] == kClxPieceTable) {
      uint32_t length = Le32(clx, at + 1);
      if (clx.size() - at < 5) return {};
      return clx.subspan(at + 5, std::min<uint64_t>(length, clx.size() - at - 5));
    } else {
      return {};
    }
  }
  return {};
}

// An offset at or past the end gives an empty span; a length past the end is cut.
std::span<const uint8_t> Range(std::span<const uint8_t> stream, uint64_t offset, uint64_t length) {
  if (offset >= stream.size()) return {};
  return stream.subspan(offset, std::min<uint64_t>(length, stream.size() - offset));
}

}  // namespace

RawText AssembleRawText(const Fib& fib, std::span<const uint8_t> wd, std::span<const uint8_t> table) {
  RawText raw;
  if (fib.fcClx == 0) {
    std::span<const uint8_t> bytes = fib.fcMac > fib.fcMin ? Range(wd, fib.fcMin, fib.fcMac - fib.fcMin)
                                                          : std::span<const uint8_t>{};
    raw.text.assign(bytes.begin(), bytes.end());
    return raw;
  }
  std::span<const uint8_t> plc = FindPieceTable(Range(table, fib.fcClx, fib.lcbClx));
  // n pieces take 4(n+1) bytes of positions and 8n bytes of descriptors, 12n + 4 in all: 52 bytes
  // give 4 pieces, with the descriptors from byte 20.
  const size_t pieces = plc.size() < 4 ? 0 : (plc.size() - 4) / 12;
  const size_t descriptors = (pieces + 1) * 4;
  // Every character of a real document occupies a byte of the stream at
  // least, so pieces that repeat the same bytes cannot blow the text up.
  const uint64_t limit = std::min<uint64_t>(fib.ccpText, wd.size());
  Assembler assembler(wd, raw);
  for (size_t i = 0; i < pieces && raw.text.size() < limit; ++i) {
    uint32_t cpStart = Le32(plc, i * 4);
    uint32_t cpEnd = Le32(plc, (i + 1) * 4);
    // Empty or reversed pieces add nothing.
    if (cpEnd <= cpStart) continue;
    uint32_t fc = Le32(plc, descriptors + i * kPieceDescriptorBytes + 2);
    // The count is cut to the room left, so the text never exceeds `limit`.
    assembler.AddPiece(fc, std::min<uint64_t>(cpEnd - cpStart, limit - raw.text.size()));
  }
  return raw;
}

}  // namespace qelix::word
