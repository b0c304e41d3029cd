/*
 * Completes the picture references already collected from the text, in two passes. An inline
 * picture takes its object flag and data offset from the character properties of the run that
 * holds its stream offset, found through the bin table and a 512-byte property page. A drawn
 * picture gets a shape id from the anchor table by its text index, a blip-store index from that
 * shape's options in the main drawing, and then the blip length and offset from the matching store
 * entry. AssignShapeIds, AssignStoreIndexes and ResolveStoreEntries must therefore run in that
 * order.
 */
#include "retrieval/word/picture_finder.h"

#include <algorithm>
#include <unordered_map>

#include "common/draxil/le_bytes.h"
#include "retrieval/word/office_art.h"

namespace qelix::word {
namespace {

using draxil::Le16;
using draxil::Le32;

constexpr size_t kPropertyPageBytes = 512;
constexpr uint32_t kPageNumberMask = 0x3FFFFF;
constexpr size_t kSpaBytes = 26;

// Character-property modifiers that matter for pictures.
constexpr uint16_t kSprmOle2 = 0x080A;
constexpr uint16_t kSprmObject = 0x0856;
constexpr uint16_t kSprmEmbedded = 0x0875;
constexpr uint16_t kSprmData = 0x080E;
constexpr uint16_t kSprmPicLocation = 0x6A03;

constexpr uint16_t kPropertyBlip = 0x0104;
constexpr uint16_t kPropertyIdMask = 0x3FFF;
constexpr uint16_t kPropertyIsBlipId = 0x4000;
constexpr uint32_t kShapeIsGroup = 0x1;
constexpr uint32_t kShapeIsChild = 0x2;

// Index i of the range [positions[i], positions[i + 1]) holding `value`.
std::optional<size_t> RangeHolding(const std::vector<uint32_t>& positions, uint64_t value) {
  // Positions must ascend. With {0, 10, 20}, the value 10 gives index 1, while the value 20 or
  // more lies past the last range and gives nullopt.
  auto above = std::upper_bound(positions.begin(), positions.end(), value);
  if (above == positions.begin() || above == positions.end()) return std::nullopt;
  return static_cast<size_t>(above - positions.begin() - 1);
}

std::vector<uint32_t> ReadPositions(std::span<const uint8_t> plc, size_t count) {
  std::vector<uint32_t> positions(count);
  // Callers size count so that the positions fit: a bin table of n bytes holds (n - 4) / 8 bins,
  // and their count + 1 offsets end by byte 4 * count + 4.
  for (size_t i = 0; i < count; ++i) positions[i] = Le32(plc, i * 4);
  return positions;
}

// Operand size of a property modifier, from the top three bits of its code.
size_t OperandSize(uint16_t code, std::span<const uint8_t> grpprl, size_t operand) {
  // For example, 0x6A03 >> 13 is 3, a 4-byte operand, and 0x080A >> 13 is 0, a 1-byte operand.
  // Only 6 reaches the default: its first operand byte gives a length, plus 1 for that byte
  // itself.
  switch (code >> 13) {
    case 0:
    case 1:
      return 1;
    case 2:
    case 4:
    case 5:
      return 2;
    case 3:
      return 4;
    case 7:
      return 3;
    default:
      return operand < grpprl.size() ? 1 + grpprl[operand] : 1;
  }
}

void ApplyModifiers(std::span<const uint8_t> grpprl, PictureRef& picture) {
  size_t at = 0;
  // The break below keeps at within the size, so this subtraction cannot wrap. A later modifier
  // overwrites the value set by an earlier one.
  while (grpprl.size() - at >= 2) {
    uint16_t code = Le16(grpprl, at);
    size_t operand = at + 2;
    if (code == kSprmOle2 || code == kSprmObject || code == kSprmEmbedded) {
      if (operand < grpprl.size()) picture.objectFlag = grpprl[operand] != 0;
    } else if ((code == kSprmData || code == kSprmPicLocation) && grpprl.size() - operand >= 4) {
      picture.dataOffset = Le32(grpprl, operand);
    }
    at = operand + OperandSize(code, grpprl, operand);
    if (at > grpprl.size()) break;
  }
}

// One 512-byte page of character runs: run offsets, then one byte per run
// locating its properties (in 2-byte units), the run count in the last byte.
void ApplyPropertyPage(std::span<const uint8_t> page, PictureRef& picture) {
  // The (runs + 1) * 4 offset bytes and one location byte per run must end before the count byte:
  // with 3 runs they take bytes 0 to 18.
  size_t runs = page[kPropertyPageBytes - 1];
  size_t offsetsEnd = (runs + 1) * 4;
  if (offsetsEnd + runs > kPropertyPageBytes - 1) return;
  std::optional<size_t> run = RangeHolding(ReadPositions(page, runs + 1), picture.streamOffset);
  if (!run) return;
  // A location byte of 0 means the run has no properties.
  size_t properties = size_t{page[offsetsEnd + *run]} * 2;
  if (properties == 0 || properties >= kPropertyPageBytes - 1) return;
  // The byte at the location gives the modifier length. It is clamped so the modifiers never reach
  // the count byte: from location 500, at most 10 bytes follow.
  size_t length = std::min<size_t>(page[properties], kPropertyPageBytes - 1 - (properties + 1));
  ApplyModifiers(page.subspan(properties + 1, length), picture);
}

void FindInlinePictures(const Fib& fib, const WordStreams& s, std::vector<PictureRef>& pictures) {
  std::span<const uint8_t> bins = StreamRange(s.table, fib.fcPlcfbteChpx, fib.lcbPlcfbteChpx);
  if (bins.size() < 4) return;
  // The bin table holds count + 1 file offsets followed by count page numbers, so 20 bytes give 2
  // bins.
  size_t count = (bins.size() - 4) / 8;
  std::vector<uint32_t> offsets = ReadPositions(bins, count + 1);
  for (PictureRef& picture : pictures) {
    // Drawn pictures are left to FindDrawings.
    if (picture.drawing) continue;
    std::optional<size_t> bin = RangeHolding(offsets, picture.streamOffset);
    if (!bin) continue;
    // Only the low 22 bits are a page number. The page lies at pageNumber * 512 in the
    // WordDocument stream and is skipped when it is not whole.
    uint64_t pageNumber = Le32(bins, (count + 1) * 4 + *bin * 4) & kPageNumberMask;
    std::span<const uint8_t> page =
        StreamRange(s.wordDocument, pageNumber * kPropertyPageBytes, kPropertyPageBytes);
    if (page.size() == kPropertyPageBytes) ApplyPropertyPage(page, picture);
  }
}

void AssignShapeIds(const Fib& fib, const WordStreams& s, std::vector<PictureRef>& pictures) {
  std::span<const uint8_t> anchors = StreamRange(s.table, fib.fcPlcSpaMom, fib.lcbPlcSpaMom);
  if (anchors.size() < 4) return;
  // Each anchor is a 4-byte text position plus a 26-byte entry whose first word is the shape id,
  // so 64 bytes hold 2 anchors.
  size_t count = (anchors.size() - 4) / (4 + kSpaBytes);
  std::vector<uint32_t> positions = ReadPositions(anchors, count + 1);
  for (PictureRef& picture : pictures) {
    if (!picture.drawing) continue;
    // Anchors are matched by text index, not by stream offset.
    if (std::optional<size_t> anchor = RangeHolding(positions, picture.textIndex))
      picture.shapeId = Le32(anchors, (count + 1) * 4 + *anchor * kSpaBytes);
  }
}

// The main document's drawing: after the drawing-group container come
// drawings, each a one-byte label (0 for the main text) and a container.
std::optional<ArtRecord> MainDrawing(std::span<const uint8_t> dgg, const ArtRecord& group) {
  // Drawings begin right after the drawing-group container. The search gives up at the first
  // record that is not a drawing container.
  size_t at = group.end;
  while (at < dgg.size()) {
    std::optional<ArtRecord> drawing = ReadArtRecord(dgg, at + 1);
    if (!drawing || drawing->type != kArtDgContainer) return std::nullopt;
    if (dgg[at] == 0) return drawing;
    at = drawing->end;
  }
  return std::nullopt;
}

// Drawing entries by a key (shape id, store index), so that large documents
// cost no more than one pass over their records.
template <typename Key>
std::unordered_map<uint32_t, std::vector<PictureRef*>> DrawingsBy(std::vector<PictureRef>& pictures, Key key) {
  std::unordered_map<uint32_t, std::vector<PictureRef*>> map;
  for (PictureRef& p : pictures) {
    // Several pictures may share a key, so each key maps to a list. The pointers stay valid
    // because pictures is not resized while the maps are in use.
    if (std::optional<uint32_t> k = key(p); p.drawing && k) map[*k].push_back(&p);
  }
  return map;
}

void AssignStoreIndexes(std::span<const uint8_t> dgg, const ArtRecord& drawing, std::vector<PictureRef>& pictures) {
  auto byShape = DrawingsBy(pictures, [](const PictureRef& p) { return p.shapeId; });
  std::optional<uint32_t> shape;
  uint32_t lastGroup = 0;
  // Each shape container resets the current shape, so option records apply only after a shape
  // record in the same container. A child of a group takes the id of the last group shape seen, so
  // a picture anchored to the group gets its child's blip.
  WalkArtRecords(dgg, drawing.body, drawing.end, [&](const ArtRecord& r) {
    if (r.type == kArtSpContainer) {
      shape.reset();
    } else if (r.type == kArtSp && r.end - r.body >= 8) {
      uint32_t id = Le32(dgg, r.body);
      uint32_t flags = Le32(dgg, r.body + 4);
      shape = (flags & kShapeIsChild) ? lastGroup : id;
      if (flags & kShapeIsGroup) lastGroup = id;
    } else if (r.type == kArtOpt && shape) {
      // The instance holds the property count, and each property takes 6 bytes: a 2-byte id and a
      // 4-byte value. The count is clamped to what the body can hold.
      size_t properties = std::min<size_t>(r.instance, (r.end - r.body) / 6);
      for (size_t k = 0; k < properties; ++k) {
        uint16_t id = Le16(dgg, r.body + k * 6);
        if ((id & kPropertyIdMask) != kPropertyBlip || !(id & kPropertyIsBlipId)) continue;
        // The value is a 1-based store index, and a later match for the same shape overwrites an
        // earlier one.
        uint32_t index = Le32(dgg, r.body + k * 6 + 2);
        if (auto found = byShape.find(*shape); found != byShape.end())
          for (PictureRef* p : found->second) p->blipIndex = index;
      }
    }
    return true;
  });
}

void ResolveStoreEntries(std::span<const uint8_t> dgg, const ArtRecord& store, std::vector<PictureRef>& pictures) {
  auto byIndex = DrawingsBy(pictures, [](const PictureRef& p) -> std::optional<uint32_t> {
    // Store entries count from 1, so a blip index of 0 means the picture has none.
    if (p.blipIndex == 0) return std::nullopt;
    return p.blipIndex;
  });
  uint32_t index = 0;
  WalkArtRecords(dgg, store.body, store.end, [&](const ArtRecord& r) {
    if (r.type != kArtBse) return true;
    // Entries are counted from 1 in store order, including entries too short to use.
    auto found = byIndex.find(++index);
    if (found == byIndex.end() || r.end - r.body < 32) return true;
    for (PictureRef* p : found->second) {
      // The blip length and offset sit at bytes 20 and 28 of the entry body.
      p->blipLength = Le32(dgg, r.body + 20);
      p->blipOffset = Le32(dgg, r.body + 28);
      p->resolved = true;
    }
    return true;
  });
}

void FindDrawings(const Fib& fib, const WordStreams& s, std::vector<PictureRef>& pictures) {
  AssignShapeIds(fib, s, pictures);
  std::span<const uint8_t> dgg = StreamRange(s.table, fib.fcDggInfo, fib.lcbDggInfo);
  // The group container may lie anywhere in the drawing data, but the blip store is searched only
  // inside it.
  std::optional<ArtRecord> group = FindArtRecord(dgg, 0, dgg.size(), kArtDggContainer);
  if (!group) return;
  std::optional<ArtRecord> store = FindArtRecord(dgg, group->body, group->end, kArtBStoreContainer);
  std::optional<ArtRecord> drawing = MainDrawing(dgg, *group);
  if (!store || !drawing) return;
  AssignStoreIndexes(dgg, *drawing, pictures);
  ResolveStoreEntries(dgg, *store, pictures);
}

}  // namespace

void FindPictures(const Fib& fib, const WordStreams& streams, std::vector<PictureRef>& pictures) {
  FindInlinePictures(fib, streams, pictures);
  // The drawing pass runs only when at least one drawn picture exists.
  if (std::any_of(pictures.begin(), pictures.end(), [](const PictureRef& p) { return p.drawing; }))
    FindDrawings(fib, streams, pictures);
}

}  // namespace qelix::word
