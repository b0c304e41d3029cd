// One picture character of a Word document's text and what is known about
// its picture.
#pragma once

#include <cstdint>
#include <optional>

namespace qelix::word {

inline constexpr uint8_t kInlinePictureChar = 1;
inline constexpr uint8_t kDrawingChar = 8;

struct PictureRef {
  uint64_t streamOffset = 0;  // of the character in "WordDocument"
  uint64_t textIndex = 0;     // of the character in the raw text
  bool drawing = false;       // character 8 (drawn object) rather than 1
  bool objectFlag = false;    // inline: the character belongs to an embedded object
  // Inline pictures: where the picture is in the "Data" stream.
  std::optional<uint32_t> dataOffset;
  // Drawings: the shape id from the anchor, the 1-based index in the drawing
  // store, then the store entry's blip offset in "WordDocument" and length.
  std::optional<uint32_t> shapeId;
  uint32_t blipIndex = 0;
  bool resolved = false;
  uint32_t blipOffset = 0;
  uint32_t blipLength = 0;
};

}  // namespace qelix::word
