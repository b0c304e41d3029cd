// The streams of a Word document that the reader uses, as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qelix::word {

struct WordStreams {
  std::span<const uint8_t> wordDocument;
  std::span<const uint8_t> table;              // "0Table" or "1Table"
  std::optional<std::span<const uint8_t>> data;  // "Data", when the document has one
};

// The part of `stream` at [offset, offset + length), cut to the stream.
inline std::span<const uint8_t> StreamRange(std::span<const uint8_t> stream, uint64_t offset, uint64_t length) {
  if (offset >= stream.size()) return {};
  return stream.subspan(offset, length < stream.size() - offset ? length : stream.size() - offset);
}

}  // namespace qelix::word
