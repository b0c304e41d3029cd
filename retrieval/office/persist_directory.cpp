/*
 * Parses the Current User atom and builds the persist directory by walking the user-edit chain
 * from the current edit back through each older one. A directory atom holds runs: a word whose low
 * 20 bits are the first persist id and whose high 12 bits are the count, followed by that many
 * offsets. Runs are appended in walk order.
 */
#include "retrieval/office/persist_directory.h"

#include <algorithm>
#include <set>

#include "common/draxil/le_bytes.h"
#include "retrieval/office/ppt_records.h"

namespace qelix::office {

using draxil::Fits;
using draxil::Le16;
using draxil::Le32;

namespace {

constexpr uint32_t kCurrentUserAtomSize = 20;
constexpr uint32_t kPlainHeaderToken = 0xE391C05F;
constexpr uint16_t kMaxUserNameLength = 256;

// Fields of the user-edit atom, after its record header.
constexpr size_t kUserEditSize = 28;
constexpr size_t kLastEditField = 8;
constexpr size_t kPersistDirectoryField = 12;
constexpr size_t kDocumentPersistIdField = 16;

}  // namespace

std::optional<CurrentUser> ParseCurrentUser(std::span<const uint8_t> stream) {
  const size_t atom = kPptHeaderSize;
  if (!Fits(stream, atom, kCurrentUserAtomSize)) return std::nullopt;
  // The atom must declare exactly 20 bytes, carry the plain-header token and give a user-name
  // length below 256.
  if (Le32(stream, atom) != kCurrentUserAtomSize || Le32(stream, atom + 4) != kPlainHeaderToken ||
      Le16(stream, atom + 12) >= kMaxUserNameLength)
    return std::nullopt;
  return CurrentUser{Le32(stream, atom + 8)};
}

std::optional<PersistDirectory> PersistDirectory::Load(std::span<const uint8_t> document, uint32_t currentEdit) {
  PersistDirectory directory;
  // Honest directory atoms are disjoint parts of the stream; overlapping
  // ones must not multiply the table.
  directory.wordsLeft_ = document.size() / 4;
  std::set<uint32_t> seen;
  bool first = true;
  // Offset 0 ends the chain except as the first edit; the `seen` set stops a chain that loops
  // back.
  for (uint32_t edit = currentEdit; first || edit != 0; first = false) {
    if (!seen.insert(edit).second) break;
    const size_t fields = size_t{edit} + kPptHeaderSize;
    if (!Fits(document, fields, kUserEditSize)) {
      // Only the current edit is required; a bad older link ends the walk and keeps what was
      // gathered.
      if (first) return std::nullopt;
      break;
    }
    if (first) directory.documentPersistId_ = Le32(document, fields + kDocumentPersistIdField);
    directory.AddAtom(document, Le32(document, fields + kPersistDirectoryField));
    edit = Le32(document, fields + kLastEditField);
  }
  return directory;
}

void PersistDirectory::AddAtom(std::span<const uint8_t> document, uint32_t offset) {
  PptRecord atom;
  if (!atomsSeen_.insert(offset).second || !ReadPptRecord(document, offset, atom)) return;
  std::span<const uint8_t> d = atom.data;
  for (size_t at = 0; Fits(d, at, 4) && wordsLeft_ > 0;) {
    const uint32_t word = Le32(d, at);
    at += 4;
    --wordsLeft_;
    // Word 0x00300005 declares ids 5 to 7 (count 3). The count is cut to the words left in the
    // atom and in the budget.
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>({word >> 20, (d.size() - at) / 4, wordsLeft_}));
    wordsLeft_ -= count;
    runs_.push_back({word & 0xFFFFF, count, offsets_.size()});
    for (uint32_t i = 0; i < count; ++i, at += 4) offsets_.push_back(Le32(d, at));
  }
}

std::optional<uint32_t> PersistDirectory::Lookup(uint32_t persistId) const {
  for (const Run& run : runs_)
    if (persistId >= run.firstId && persistId - run.firstId < run.count) return offsets_[run.firstOffset + persistId - run.firstId];
  return std::nullopt;
}

}  // namespace qelix::office
