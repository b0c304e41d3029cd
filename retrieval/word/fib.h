// The file information block at the start of a Word document's
// "WordDocument" stream: where the text, the piece table, the character
// properties and the drawings are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qelix::word {

struct Fib {
  uint16_t flags = 0;
  uint32_t fcMin = 0;  // text bounds of documents without a piece table
  uint32_t fcMac = 0;
  uint32_t ccpText = 0;  // characters of the main text
  uint32_t fcPlcfbteChpx = 0;  // character-property bin table (table stream)
  uint32_t lcbPlcfbteChpx = 0;
  uint32_t fcClx = 0;  // piece table (table stream); 0: none
  uint32_t lcbClx = 0;
  uint32_t fcPlcSpaMom = 0;  // floating shape anchors of the main text
  uint32_t lcbPlcSpaMom = 0;
  uint32_t fcDggInfo = 0;  // drawing data (table stream)
  uint32_t lcbDggInfo = 0;

  // "1Table" when the flags say so, else "0Table".
  std::u16string_view TableStreamName() const;
};

// nullopt when the stream is too short to hold the fields read.
std::optional<Fib> ParseFib(std::span<const uint8_t> wordDocument);

}  // namespace qelix::word
