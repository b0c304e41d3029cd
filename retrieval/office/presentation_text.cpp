#include "retrieval/office/presentation_text.h"

#include <set>
#include <vector>

#include "retrieval/office/le_bytes.h"
#include "retrieval/office/persist_directory.h"
#include "retrieval/office/ppt_records.h"

namespace qelix::office {
namespace {

// Walks the record tree at an offset in stream order: containers are
// entered, atoms handed to `visit`. Every record visited costs one step
// of a budget shared by all walks, so overlapping or looping trees in a
// damaged file cannot make the work grow beyond a few passes over it.
class RecordWalker {
 public:
  explicit RecordWalker(std::span<const uint8_t> stream) : stream_(stream), steps_(stream.size() / 4 + 64) {}

  template <typename Visit>
  void Walk(uint32_t offset, Visit visit) {
    if (!walked_.insert(offset).second) return;
    PptRecord record;
    if (!ReadPptRecord(stream_, offset, record)) return;
    const size_t end = offset + kPptHeaderSize + record.data.size();
    for (size_t at = offset; steps_ > 0 && at < end && ReadPptRecord(stream_, at, record); --steps_) {
      if (record.IsContainer()) {
        at += kPptHeaderSize;
      } else {
        visit(record);
        at += kPptHeaderSize + size_t{record.length};
      }
    }
  }

 private:
  std::span<const uint8_t> stream_;
  size_t steps_;
  std::set<uint32_t> walked_;
};

}  // namespace

std::optional<std::u16string> PresentationText(std::span<const uint8_t> currentUser,
                                               std::span<const uint8_t> document, size_t capacity) {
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
  listWalker.Walk(*documentOffset, [&](const PptRecord& atom) {
    if (atom.type == kSlidePersistAtom && atom.data.size() >= 4) slides.push_back(Le32(atom.data, 0));
  });

  std::u16string text;
  RecordWalker textWalker(document);
  auto collect = [&](const PptRecord& atom) {
    if (text.size() >= capacity) return;
    if (atom.type == kTextCharsAtom) {
      for (size_t at = 0; at + 2 <= atom.data.size() && text.size() < capacity; at += 2)
        text += static_cast<char16_t>(Le16(atom.data, at));
    } else if (atom.type == kTextBytesAtom) {
      for (size_t at = 0; at < atom.data.size() && text.size() < capacity; ++at) text += static_cast<char16_t>(atom.data[at]);
    } else {
      return;
    }
    text += u'\n';
  };
  textWalker.Walk(*documentOffset, collect);
  for (uint32_t slide : slides) {
    if (text.size() >= capacity) break;
    if (std::optional<uint32_t> offset = directory->Lookup(slide)) textWalker.Walk(*offset, collect);
  }
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

}  // namespace qelix::office
