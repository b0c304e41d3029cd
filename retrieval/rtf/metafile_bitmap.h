// The bitmap inside a Windows metafile.
//
// Documents often carry pictures as metafiles that do nothing but draw one
// bitmap. FindStretchedDib walks the metafile records from `firstRecord`
// (each: 32-bit size in 16-bit words, 16-bit function) and returns the packed
// DIB of the first stretched-bitmap record (META_DIBSTRETCHBLT, 0x0B41) whose
// bitmap fits in the record and declares no colour-table count.
// MetafileBitmapAsImage decodes that bitmap and encodes it as JPEG or PNG,
// whichever is smaller; empty when there is none or it cannot be decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qelix::rtf {

inline constexpr uint16_t kMetaDibStretchBlt = 0x0B41;

std::optional<std::span<const uint8_t>> FindStretchedDib(std::span<const uint8_t> metafile, size_t firstRecord);
std::vector<uint8_t> MetafileBitmapAsImage(std::span<const uint8_t> metafile, size_t firstRecord);

}  // namespace qelix::rtf
