#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"

namespace qelix::vocab {
namespace {

constexpr std::string_view kUnknownWord = "<Unk>";
// The most one value decodes to: a word of 24 bytes and a separator of 2.
constexpr size_t kMaxValueText = kWordBytes + 2;
// How many values ahead the decoder starts loading vocabulary entries.
constexpr size_t kPrefetchDistance = 8;

struct UpperTable {
  uint8_t upper[256];
  UpperTable() {
    for (int c = 0; c < 256; ++c) upper[c] = qelix::text::ToUpper1251(static_cast<uint8_t>(c));
  }
};

const UpperTable& Upper() {
  static const UpperTable table;
  return table;
}

uint32_t ValueAt(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);  // stored little-endian, as in memory here
  return value;
}

// Length of a NUL-padded 24-byte word, eight bytes at a time.
size_t WordLength(const char* word) {
  for (size_t at = 0; at < kWordBytes; at += 8) {
    uint64_t lane;
    std::memcpy(&lane, word + at, 8);
    const uint64_t zero = (lane - 0x0101010101010101ull) & ~lane & 0x8080808080808080ull;
    if (zero != 0) return at + static_cast<size_t>(std::countr_zero(zero)) / 8;
  }
  return kWordBytes;
}

// Writes word `entry` with its case restored at `out`; answers its length.
size_t PutWord(char* out, const VocEntry& entry, uint32_t case_code, const UpperTable& t) {
  std::memcpy(out, entry.word, kWordBytes);
  const size_t length = WordLength(entry.word);
  if (length == 0) return 0;
  if (case_code == kCaseFirstUpper) {
    const uint8_t first = static_cast<uint8_t>(out[0]);
    out[0] = static_cast<char>(first == 0xB8 ? 0xA8 : first & ~0x20);
  } else if (case_code == kCaseAllUpper) {
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(t.upper[static_cast<uint8_t>(out[i])]);
  }
  return length;
}

}  // namespace

std::string DecodeContents(const VocTable& vocabulary, std::span<const uint8_t> bytes) {
  const UpperTable& t = Upper();
  const size_t count = bytes.size() / 4;
  size_t end = 0;
  while (end < count && (ValueAt(&bytes[4 * end]) & kEndTestMask) != 0) ++end;

  // Written through a pointer into a buffer large enough for the worst
  // case, then copied out once.
  thread_local std::vector<char> buffer;
  buffer.resize(std::max(buffer.size(), end * kMaxValueText + 1));
  char* out = buffer.data();
  const size_t words = vocabulary.size();
  for (size_t i = 0; i < end; ++i) {
    if (i + kPrefetchDistance < end) {
      const uint32_t ahead = ValueAt(&bytes[4 * (i + kPrefetchDistance)]);
      const uint32_t index = ahead & kIndexMask;
      if (!(ahead & kLiteralBit) && index <= words) __builtin_prefetch(vocabulary[index - 1].word);
    }
    const uint32_t value = ValueAt(&bytes[4 * i]);
    if (value & kLiteralBit) {
      out[0] = static_cast<char>(value >> 16);
      out[1] = static_cast<char>(value >> 8);
      out[2] = static_cast<char>(value);
      out += out[0] == 0 ? 0 : out[1] == 0 ? 1 : out[2] == 0 ? 2 : 3;
      continue;
    }
    const uint32_t index = value & kIndexMask;
    if (index > words) {
      std::memcpy(out, kUnknownWord.data(), kUnknownWord.size());
      out += kUnknownWord.size();
    } else {
      out += PutWord(out, vocabulary[index - 1], (value >> kCaseShift) & 3, t);
    }
    const std::string_view separator = kSeparatorText[(value >> kSeparatorShift) & 7];
    std::memcpy(out, separator.data(), separator.size());
    out += separator.size();
  }

  const std::string_view text(buffer.data(), static_cast<size_t>(out - buffer.data()));
  const size_t mark = text.find(kPageMarkPrefix);
  if (mark == std::string_view::npos) return std::string(text);
  std::string result(text.substr(0, mark));
  if (mark + kPageMarkLength < text.size()) result += text.substr(mark + kPageMarkLength);
  return result;
}

}  // namespace qelix::vocab
