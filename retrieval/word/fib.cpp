/*
 * Reads the few file-information-block fields the Word reader needs, each a little-endian word at
 * a fixed offset of the WordDocument stream. TableStreamName then names the table stream from one
 * flag bit.
 */
#include "retrieval/word/fib.h"

#include "common/draxil/le_bytes.h"

namespace qelix::word {
namespace {

constexpr uint16_t kWhichTableFlag = 0x0200;
constexpr size_t kFieldsEnd = 0x232;  // just past lcbDggInfo

}  // namespace

using draxil::Le16;
using draxil::Le32;

std::u16string_view Fib::TableStreamName() const { return (flags & kWhichTableFlag) ? u"1Table" : u"0Table"; }

std::optional<Fib> ParseFib(std::span<const uint8_t> wd) {
  // Every field read ends by kFieldsEnd, so this single length check covers all of them.
  if (wd.size() < kFieldsEnd) return std::nullopt;
  Fib f;
  f.flags = Le16(wd, 0x0A);
  f.fcMin = Le32(wd, 0x18);
  f.fcMac = Le32(wd, 0x1C);
  f.ccpText = Le32(wd, 0x4C);
  f.fcPlcfbteChpx = Le32(wd, 0xFA);
  f.lcbPlcfbteChpx = Le32(wd, 0xFE);
  f.fcClx = Le32(wd, 0x1A2);
  f.lcbClx = Le32(wd, 0x1A6);
  f.fcPlcSpaMom = Le32(wd, 0x1DA);
  f.lcbPlcSpaMom = Le32(wd, 0x1DE);
  f.fcDggInfo = Le32(wd, 0x22A);
  f.lcbDggInfo = Le32(wd, 0x22E);
  return f;
}

}  // namespace qelix::word
