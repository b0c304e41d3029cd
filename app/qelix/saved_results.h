// Saved search results: 26 slots per database, "#A".."#Z", each naming a
// result slot of the engine (a later request refers to it as "#a"). The
// slots live in the application while a database is open and in the user
// registry between sessions, one binary value per slot under
// "Software\KVRmachine\Settings\SavedResults\<database>".
//
// Value layout, little-endian: found documents (32-bit), mark words and
// query (archive strings), found pages, search time (32-bit), words order
// (one byte), distance (32-bit). An archive string is its length (one
// byte below 255; else 0xFF and 16 bits below 0xFFFE; else 0xFF, 0xFFFF
// and 32 bits) and its bytes without a terminator.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qelix/engine/client.h"

namespace qelix::app {

class Session;

inline constexpr int kSavedSlots = 26;
inline constexpr const char* kSavedResultsKey = "Software\\KVRmachine\\Settings\\SavedResults";

struct SavedSlot {
  uint32_t found_pages = 0;
  std::string query;       // empty: the slot is free
  std::string mark_words;
  uint32_t found_documents = 0;
  int32_t search_msec = 0;
  bool words_order = false;
  int32_t distance = 0;

  bool empty() const { return query.empty(); }
  friend bool operator==(const SavedSlot&, const SavedSlot&) = default;
};

std::string EncodeSlot(const SavedSlot& slot);
// nullopt when the bytes are not a whole value. The counts are read past
// and left 0: the engine's slots do not survive a close.
std::optional<SavedSlot> DecodeSlot(std::string_view bytes);

// "#A" for slot 0.
QString SlotLink(int slot);
// The status text of a slot's counts cut before its "("; empty without pages.
QString SlotStatus(const SavedSlot& slot);

// The slots of the open database. Every change also hands the slots' mark
// words to the session, which marks "#x" references with them.
class SavedResults {
 public:
  explicit SavedResults(Session& session) : session_(session) {}

  const SavedSlot& slot(int i) const { return slots_[i]; }
  bool any() const;
  // The highest slot in use; -1 when none.
  int highest() const;

  // Saves the session's current result in the first free slot. The slot
  // index, or -1 when nothing was found, all slots are in use or the
  // engine refused.
  int SaveCurrent(uint32_t distance);
  // Empties every slot here and in the engine.
  void DeleteAll();
  // Empties slot i (query and mark words).
  void Delete(int i);
  // Runs slot i's query again with its own distance and order and saves
  // the result in it. A failure comes back with the text to show.
  engine::Status Refresh(int i);

  // Writes the slots of `database`: a value per slot in use, the values of
  // free slots deleted. Answers 0 or an errno value.
  int Write(const std::string& database) const;
  // Reads the slots of `database`; a damaged value empties them all.
  // False when a value was damaged.
  bool Read(const std::string& database);

 private:
  void ShareMarks();

  Session& session_;
  std::array<SavedSlot, kSavedSlots> slots_;
};

}  // namespace qelix::app
