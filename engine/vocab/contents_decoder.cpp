#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"

namespace qelix::vocab {
namespace {

void AppendWord(std::string& out, std::string_view word, uint32_t case_code) {
  const size_t start = out.size();
  out += word;
  if (word.empty()) return;
  if (case_code == kCaseFirstUpper) {
    uint8_t& first = reinterpret_cast<uint8_t&>(out[start]);
    first = first == 0xB8 ? 0xA8 : static_cast<uint8_t>(first & ~0x20);
  } else if (case_code == kCaseAllUpper) {
    for (size_t i = start; i < out.size(); ++i) {
      out[i] = static_cast<char>(qelix::text::ToUpper1251(static_cast<uint8_t>(out[i])));
    }
  }
}

}  // namespace

std::string DecodeContents(const VocTable& vocabulary, std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t count = bytes.size() / 4;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &bytes[4 * i];
    const uint32_t value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    if ((value & kEndTestMask) == 0) break;
    if (value & kLiteralBit) {
      for (int shift = 16; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((value >> shift) & 0xFF);
        if (c == 0) break;
        out += c;
      }
      continue;
    }
    const uint32_t index = value & kIndexMask;
    if (index > vocabulary.size()) {
      out += "<Unk>";
    } else {
      AppendWord(out, vocabulary[index - 1].form(), (value >> kCaseShift) & 3);
    }
    out += kSeparatorText[(value >> kSeparatorShift) & 7];
  }
  const size_t mark = out.find(kPageMarkPrefix);
  if (mark != std::string::npos) out.erase(mark, kPageMarkLength);
  return out;
}

}  // namespace qelix::vocab
