/*
 * Turns a picture reference that the finder has filled in into image bytes. LoadPicture sends
 * drawings to LoadBlip on the "WordDocument" stream, at the offset and length the finder stored.
 * It sends inline pictures to LoadInline on the "Data" stream, which either follows a store entry
 * to a blip stored right after it or treats the rest of the record as a Windows metafile. LoadBlip
 * returns JPEG and PNG payloads as final. For metafiles it inflates the saved bytes when they are
 * compressed, passes enhanced metafiles through, and reduces Windows metafiles to the bitmap they
 * draw. Ranges are taken with StreamRange, so a range past a stream's end comes back short or
 * empty.
 */
#include "retrieval/word/picture_loader.h"

#include <zlib.h>

#include <algorithm>

#include "common/draxil/le_bytes.h"
#include "retrieval/rtf/metafile_bitmap.h"
#include "retrieval/word/office_art.h"

namespace qelix::word {
namespace {

using draxil::Le16;
using draxil::Le32;

// Each identifier at the start of a blip body is 16 bytes; LoadBlip skips one or two of them.
constexpr size_t kUidBytes = 16;
// The metafile header read by LoadBlip holds the unpacked size at byte 0, the saved size at byte
// 28 and the compression byte at byte 32.
constexpr size_t kMetafileHeaderBytes = 34;
constexpr uint8_t kDeflated = 0x00;
// Caps inflated output at 64 MiB whatever size the header declares.
constexpr size_t kMaxInflated = 64u * 1024 * 1024;

// The inline picture header is 68 bytes with its mode at byte 6. Modes 98 and 99 give no picture,
// and mode 100 means drawing records follow.
constexpr size_t kPictureHeaderBytes = 68;
constexpr uint16_t kModeNone1 = 98;
constexpr uint16_t kModeNone2 = 99;
constexpr uint16_t kModeShape = 100;
// Metafile records of 4000 bytes or less are skipped. A store entry has 36 fixed bytes, with the
// blip length at byte 20 and the name length at byte 33.
constexpr size_t kMinBitmapMetafile = 4000;
constexpr size_t kBseFixedBytes = 36;

// When a metafile starts with this key, a 22-byte header is skipped. The header size in words must
// then exceed 5 and the version at byte 4 must be at least 0x300.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderBytes = 22;
constexpr uint16_t kMinMetafileHeaderWords = 5;
constexpr uint16_t kMinMetafileVersion = 0x300;
constexpr size_t kEmfSignatureAt = 40;

enum class BlipKind { kNone, kWmf, kEmf, kJpeg, kPng };

// The low bit of the instance only says whether a second identifier follows, so it is cleared
// first: 0x3D5 and 0x3D4 both give kEmf.
BlipKind KindOfInstance(uint16_t instance) {
  switch (instance & ~1u) {
    case 0x216: return BlipKind::kWmf;
    case 0x3D4: return BlipKind::kEmf;
    case 0x46A: return BlipKind::kJpeg;
    case 0x6E0: return BlipKind::kPng;
    default: return BlipKind::kNone;
  }
}

// The buffer starts at `expected` bytes, or at four times the input when `expected` is 0, capped
// at kMaxInflated. When full it grows to twice its size plus 4096: 4000 becomes 12096. Anything
// short of Z_STREAM_END is a failure.
std::optional<std::vector<uint8_t>> Inflate(std::span<const uint8_t> in, uint32_t expected) {
  std::vector<uint8_t> out(std::min<size_t>(expected ? expected : in.size() * 4, kMaxInflated));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int status = Z_OK;
  size_t produced = 0;
  while (status == Z_OK) {
    if (produced == out.size()) {
      // Breaking leaves status at Z_OK, so output that would pass the cap fails below instead of
      // being truncated.
      if (out.size() >= kMaxInflated) break;
      out.resize(std::min(out.size() * 2 + 4096, kMaxInflated));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&z, Z_NO_FLUSH);
    // inflate lowers avail_out by what it wrote, so the total is recomputed from it.
    produced = out.size() - z.avail_out;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

// The bitmap a Windows metafile draws, as JPEG or PNG; empty when none.
std::vector<uint8_t> MetafileBitmap(std::span<const uint8_t> wmf) {
  if (Le32(wmf, 0) == kPlaceableKey) wmf = StreamRange(wmf, kPlaceableHeaderBytes, wmf.size());
  uint16_t headerWords = Le16(wmf, 2);
  // The size field at byte 6 counts 16-bit words, so it is doubled. It is widened first so that
  // the doubling cannot wrap.
  uint64_t totalBytes = uint64_t{Le32(wmf, 6)} * 2;
  if (headerWords <= kMinMetafileHeaderWords || Le16(wmf, 4) < kMinMetafileVersion || totalBytes > wmf.size())
    return {};
  // Hands over the records cut to their declared size, together with the header size in bytes.
  return rtf::MetafileBitmapAsImage(wmf.first(totalBytes), size_t{headerWords} * 2);
}

// A blip whose instance says Windows metafile may still hold an enhanced one; this is told by "
// EMF" at byte 40.
bool IsEnhancedMetafile(std::span<const uint8_t> bytes) {
  return bytes.size() >= kEmfSignatureAt + 4 && std::equal(bytes.begin() + kEmfSignatureAt,
                                                           bytes.begin() + kEmfSignatureAt + 4, " EMF");
}

// A blip record at `offset` of `stream`, `length` bytes long with its header.
std::optional<LoadedPicture> LoadBlip(std::span<const uint8_t> stream, uint64_t offset, uint64_t length) {
  std::optional<ArtRecord> blip = ReadArtRecord(stream, offset);
  if (!blip) return std::nullopt;
  BlipKind kind = KindOfInstance(blip->instance);
  // The 8-byte record header plus one or two identifiers: instance 0x6E1 gives 8 + 32 = 40, so the
  // payload starts at offset + 41.
  size_t header = 8 + kUidBytes * ((blip->instance & 1) ? 2 : 1);
  if (kind == BlipKind::kJpeg || kind == BlipKind::kPng) {
    // `length` counts the record header, so it must leave at least one payload byte after the tag
    // byte.
    if (length <= header + 1) return std::nullopt;
    std::span<const uint8_t> bytes = StreamRange(stream, offset + header + 1, length - header - 1);
    if (bytes.empty()) return std::nullopt;
    return LoadedPicture{std::vector<uint8_t>(bytes.begin(), bytes.end()), true};
  }
  if (kind != BlipKind::kWmf && kind != BlipKind::kEmf) return std::nullopt;
  std::span<const uint8_t> metaHeader = StreamRange(stream, offset + header, kMetafileHeaderBytes);
  if (metaHeader.size() < kMetafileHeaderBytes) return std::nullopt;
  uint32_t size = Le32(metaHeader, 0);
  uint32_t saved = Le32(metaHeader, 28);
  // The saved bytes follow the 34-byte header; an uncompressed metafile is copied as stored.
  std::span<const uint8_t> savedBytes = StreamRange(stream, offset + header + kMetafileHeaderBytes, saved);
  std::vector<uint8_t> metafile;
  if (metaHeader[32] == kDeflated) {
    std::optional<std::vector<uint8_t>> inflated = Inflate(savedBytes, size);
    if (!inflated) return std::nullopt;
    metafile = std::move(*inflated);
  } else {
    metafile.assign(savedBytes.begin(), savedBytes.end());
  }
  if (metafile.empty()) return std::nullopt;
  // Enhanced metafiles go to the host unconverted, hence not final.
  if (kind == BlipKind::kEmf || IsEnhancedMetafile(metafile)) return LoadedPicture{std::move(metafile), false};
  std::vector<uint8_t> bitmap = MetafileBitmap(metafile);
  if (bitmap.empty()) return std::nullopt;
  return LoadedPicture{std::move(bitmap), false};
}

// An inline picture: a 68-byte picture header in the "Data" stream, then
// either drawing records or a metafile.
std::optional<LoadedPicture> LoadInline(std::span<const uint8_t> data, uint32_t offset) {
  // The record's first 32 bits give its total length, header included.
  std::span<const uint8_t> whole = StreamRange(data, offset, Le32(data, offset));
  if (whole.size() < kPictureHeaderBytes) return std::nullopt;
  uint16_t mode = Le16(whole, 6);
  if (mode == kModeNone1 || mode == kModeNone2) return std::nullopt;
  // For drawing records the blip follows the store entry's fixed part and its name. With the body
  // at 100 and a name length of 0, the blip starts at 136 in the "Data" stream; the entry's own
  // offset field is not used.
  if (mode == kModeShape) {
    std::optional<ArtRecord> entry =
        FindArtRecord(data, size_t{offset} + kPictureHeaderBytes, size_t{offset} + whole.size(), kArtBse);
    if (!entry || entry->end - entry->body < kBseFixedBytes) return std::nullopt;
    uint8_t nameBytes = data[entry->body + 33];
    return LoadBlip(data, entry->body + kBseFixedBytes + nameBytes, Le32(data, entry->body + 20));
  }
  // Any other mode is taken as a metafile after the header, but only when the record is larger
  // than 4000 bytes.
  if (whole.size() <= kMinBitmapMetafile) return std::nullopt;
  std::vector<uint8_t> bitmap = MetafileBitmap(whole.subspan(kPictureHeaderBytes));
  if (bitmap.empty()) return std::nullopt;
  return LoadedPicture{std::move(bitmap), false};
}

}  // namespace

// Drawings need `resolved` from the finder. Inline pictures need a "Data" offset and a "Data"
// stream, and must not belong to an embedded object.
std::optional<LoadedPicture> LoadPicture(const PictureRef& picture, const WordStreams& streams) {
  if (picture.drawing) {
    if (!picture.resolved) return std::nullopt;
    return LoadBlip(streams.wordDocument, picture.blipOffset, picture.blipLength);
  }
  if (picture.objectFlag || !picture.dataOffset || !streams.data) return std::nullopt;
  return LoadInline(*streams.data, *picture.dataOffset);
}

}  // namespace qelix::word
