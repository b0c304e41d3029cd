// Assembling the main text of a Word document.
//
// With a piece table (fcClx != 0) the text is read piece by piece from the
// "WordDocument" stream: 16-bit pieces are converted to Windows-1251,
// single-byte pieces are decoded as the format defines them (Windows-1252
// with a few extra marks) and converted too. Character 0 becomes a blank;
// characters 1 and 8 (pictures) are listed in text order. The text is cut to
// ccpText characters. Without a piece table the bytes fcMin..fcMac are the
// text as they stand. Ranges that leave the streams are cut, never read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "retrieval/word/fib.h"
#include "retrieval/word/picture_ref.h"

namespace qelix::word {

struct RawText {
  std::string text;  // one byte per character; control characters kept
  std::vector<PictureRef> pictures;
};

RawText AssembleRawText(const Fib& fib, std::span<const uint8_t> wordDocument, std::span<const uint8_t> table);

}  // namespace qelix::word
