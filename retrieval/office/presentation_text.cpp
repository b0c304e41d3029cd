#include "retrieval/office/presentation_text.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "common/draxil/le_bytes.h"
#include "retrieval/office/persist_directory.h"
#include "retrieval/office/ppt_records.h"

namespace qelix::office {

using draxil::Le16;
using draxil::Le32;

namespace {

// Walks the record tree at an offset in stream order: containers are
// entered, atoms handed to `visit`. Every record visited costs one step
// of a budget shared by all walks, so overlapping or looping trees in a
// damaged file cannot make the work grow beyond a few passes over it.
class RecordWalker {
 public:
  explicit RecordWalker(std::span<const uint8_t> stream) : stream_(stream), steps_(stream.size() / 4 + 64) {}

  // `visit(atom, offset)` for every atom; `enter(container, offset)` for
  // every container, the walked record itself included.
  template <typename Visit, typename Enter>
  void Walk(uint32_t offset, Visit visit, Enter enter) {
    if (!walked_.insert(offset).second) return;
    PptRecord record;
    if (!ReadPptRecord(stream_, offset, record)) return;
    const size_t end = offset + kPptHeaderSize + record.data.size();
    for (size_t at = offset; steps_ > 0 && at < end && ReadPptRecord(stream_, at, record); --steps_) {
      if (record.IsContainer()) {
        enter(record, at);
        at += kPptHeaderSize;
      } else {
        visit(record, at);
        at += kPptHeaderSize + size_t{record.length};
      }
    }
  }

 private:
  std::span<const uint8_t> stream_;
  size_t steps_;
  std::set<uint32_t> walked_;
};

bool IsMasterContainer(const PptRecord& container) {
  return container.type == kMainMaster ||
         (container.type == kSlideListWithText && container.instance == kMasterListInstance);
}

}  // namespace

std::optional<std::u16string> PresentationText(std::span<const uint8_t> currentUser,
                                               std::span<const uint8_t> document, size_t capacity,
                                               size_t* titleStart) {
  std::optional<CurrentUser> user = ParseCurrentUser(currentUser);
  if (!user) return std::nullopt;
  std::optional<PersistDirectory> directory = PersistDirectory::Load(document, user->currentEdit);
  if (!directory) return std::nullopt;
  std::optional<uint32_t> documentOffset = directory->Lookup(directory->documentPersistId());
  if (!documentOffset) return std::nullopt;
  PptRecord documentRecord;
  if (!ReadPptRecord(document, *documentOffset, documentRecord)) return std::nullopt;

  std::vector<uint32_t> slides;
  RecordWalker listWalker(document);
  listWalker.Walk(
      *documentOffset,
      [&](const PptRecord& atom, size_t) {
        if (atom.type == kSlidePersistAtom && atom.data.size() >= 4) slides.push_back(Le32(atom.data, 0));
      },
      [](const PptRecord&, size_t) {});

  std::u16string text;
  std::optional<size_t> firstNonMaster;
  // Stream ranges of master containers met so far; nested trees are walked
  // in stream order, so a range is known before its atoms are.
  std::vector<std::pair<size_t, size_t>> masters;
  auto inMaster = [&](size_t at) {
    for (const auto& [from, to] : masters)
      if (at >= from && at < to) return true;
    return false;
  };
  RecordWalker textWalker(document);
  auto collect = [&](const PptRecord& atom, size_t at) {
    if (text.size() >= capacity) return;
    if (atom.type != kTextCharsAtom && atom.type != kTextBytesAtom) return;
    if (!firstNonMaster && !inMaster(at)) firstNonMaster = text.size();
    if (atom.type == kTextCharsAtom) {
      for (size_t i = 0; i + 2 <= atom.data.size() && text.size() < capacity; i += 2)
        text += static_cast<char16_t>(Le16(atom.data, i));
    } else {
      for (size_t i = 0; i < atom.data.size() && text.size() < capacity; ++i) text += static_cast<char16_t>(atom.data[i]);
    }
    text += u'\n';
  };
  auto enter = [&](const PptRecord& container, size_t at) {
    if (IsMasterContainer(container)) masters.emplace_back(at, at + kPptHeaderSize + container.data.size());
  };
  textWalker.Walk(*documentOffset, collect, enter);
  for (uint32_t slide : slides) {
    if (text.size() >= capacity) break;
    if (std::optional<uint32_t> offset = directory->Lookup(slide)) textWalker.Walk(*offset, collect, enter);
  }
  if (text.size() > capacity) text.resize(capacity);
  if (titleStart) *titleStart = std::min(firstNonMaster.value_or(text.size()), text.size());
  return text;
}

}  // namespace qelix::office
