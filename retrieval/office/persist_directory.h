// The persist directory of a PowerPoint document: where each persist
// object (the document record, slides, masters, notes) starts in the
// "PowerPoint Document" stream.
//
// The "Current User" stream names the newest user edit; each user edit
// names its persist-directory atom and the edit before it. A directory
// atom holds runs of a 32-bit word (first persist id in its low 20 bits,
// count in its high 12) followed by that many 32-bit offsets. A lookup
// takes the first run, newest edit first, that holds the id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace qelix::office {

struct CurrentUser {
  uint32_t currentEdit = 0;  // offset of the newest user edit
};

// The "Current User" record when it is a plain one: atom size 20, header
// token 0xE391C05F (other tokens mark encrypted files), user-name length
// below 256.
std::optional<CurrentUser> ParseCurrentUser(std::span<const uint8_t> stream);

class PersistDirectory {
 public:
  // Follows the edit chain from the newest edit; nullopt when that first
  // user edit cannot be read. An edit seen twice (a cycle) ends the chain.
  static std::optional<PersistDirectory> Load(std::span<const uint8_t> document, uint32_t currentEdit);

  uint32_t documentPersistId() const { return documentPersistId_; }
  std::optional<uint32_t> Lookup(uint32_t persistId) const;

 private:
  void AddAtom(std::span<const uint8_t> document, uint32_t offset);

  struct Run {
    uint32_t firstId;
    uint32_t count;
    size_t firstOffset;  // index in offsets_
  };
  uint32_t documentPersistId_ = 0;
  std::vector<Run> runs_;
  std::vector<uint32_t> offsets_;
  std::set<uint32_t> atomsSeen_;
  size_t wordsLeft_ = 0;  // directory words still accepted
};

}  // namespace qelix::office
