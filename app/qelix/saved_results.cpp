/*
 * Keeps up to 26 saved search results for the open database. Each result is tied to an engine
 * result slot with the same index. Slots are serialised to and from one registry binary value
 * each, using little-endian counts and length-prefixed strings. SaveCurrent, Refresh and DeleteAll
 * talk to the engine through the session. After every change, ShareMarks copies each slot's mark
 * words into the session, where MarkWordsFor reads them for "#x" tokens.
 */
#include "app/qelix/saved_results.h"

#include <chrono>

#include "app/find/find_query.h"
#include "app/qelix/session.h"
#include "app/qelix/status_text.h"
#include "app/qelix/strings.h"
#include "common/registry/registry.h"

namespace qelix::app {

namespace {

// Passed to the engine's ClearResult to name every result slot at once.
constexpr uint32_t kAllSlots = 0xFFFFFFFF;

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Length prefix widens with size: 300 bytes are written as 0xFF, then 0x2C 0x01, then the bytes;
// 0xFE and smaller lengths take one byte.
void PutString(std::string& out, const std::string& s) {
  const size_t n = s.size();
  if (n < 0xFF) {
    PutLe(out, static_cast<uint32_t>(n), 1);
  } else if (n < 0xFFFE) {
    PutLe(out, 0xFF, 1);
    PutLe(out, static_cast<uint32_t>(n), 2);
  } else {
    PutLe(out, 0xFF, 1);
    PutLe(out, 0xFFFF, 2);
    PutLe(out, static_cast<uint32_t>(n), 4);
  }
  out += s;
}

// Reads a value front to back; every read checks what is left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  // `at_` never passes the end, so the subtraction cannot wrap; a short read leaves the position
  // where it was.
  bool Le(int width, uint32_t* v) {
    if (bytes_.size() - at_ < static_cast<size_t>(width)) return false;
    *v = 0;
    for (int i = 0; i < width; ++i) *v |= uint32_t{static_cast<uint8_t>(bytes_[at_ + i])} << (8 * i);
    at_ += width;
    return true;
  }
  // Mirrors PutString's three length forms; a 16-bit length of 0xFFFE is refused rather than read.
  bool String(std::string* s) {
    uint32_t n = 0;
    if (!Le(1, &n)) return false;
    if (n == 0xFF) {
      if (!Le(2, &n)) return false;
      if (n == 0xFFFE) return false;  // a wide string: never written here
      if (n == 0xFFFF && !Le(4, &n)) return false;
    }
    // The declared length must fit in what remains, so a truncated value fails instead of reading
    // past the end.
    if (bytes_.size() - at_ < n) return false;
    s->assign(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// One registry key per database beneath kSavedResultsKey, joined with a backslash.
std::string SlotKey(const std::string& database) { return std::string(kSavedResultsKey) + "\\" + database; }
// Slot 0 is value "A", slot 25 is "Z".
std::string SlotValueName(int i) { return std::string(1, static_cast<char>('A' + i)); }

}  // namespace

std::string EncodeSlot(const SavedSlot& slot) {
  std::string out;
  // Field order must match DecodeSlot exactly, since the format carries no tags.
  PutLe(out, slot.found_documents, 4);
  PutString(out, slot.mark_words);
  PutString(out, slot.query);
  PutLe(out, slot.found_pages, 4);
  PutLe(out, static_cast<uint32_t>(slot.search_msec), 4);
  PutLe(out, slot.words_order ? 1 : 0, 1);
  PutLe(out, static_cast<uint32_t>(slot.distance), 4);
  return out;
}

std::optional<SavedSlot> DecodeSlot(std::string_view bytes) {
  Reader in(bytes);
  SavedSlot slot;
  uint32_t ignored = 0, msec = 0, order = 0, distance = 0;
  // Both counts are read and discarded into `ignored`. `done()` rejects a value with trailing
  // bytes.
  if (!in.Le(4, &ignored) || !in.String(&slot.mark_words) || !in.String(&slot.query) || !in.Le(4, &ignored) ||
      !in.Le(4, &msec) || !in.Le(1, &order) || !in.Le(4, &distance) || !in.done())
    return std::nullopt;
  slot.search_msec = static_cast<int32_t>(msec);
  slot.words_order = order != 0;
  slot.distance = static_cast<int32_t>(distance);
  return slot;
}

QString SlotLink(int slot) { return QStringLiteral("#") + QChar('A' + slot); }

QString SlotStatus(const SavedSlot& slot) {
  if (slot.found_pages == 0) return QString();
  const QString status = SearchStatus(slot.found_pages, slot.found_documents, slot.search_msec, true);
  // The text from the first "(" on is dropped; with no "(", the whole status is kept.
  const qsizetype cut = status.indexOf('(');
  return cut < 0 ? status : status.left(cut);
}

bool SavedResults::any() const { return highest() >= 0; }

// Scans downward because slots in use can have gaps, so this is the top index, not a count.
int SavedResults::highest() const {
  for (int i = kSavedSlots - 1; i >= 0; --i) {
    if (!slots_[i].empty()) return i;
  }
  return -1;
}

int SavedResults::SaveCurrent(uint32_t distance) {
  const ResultState& r = session_.result();
  // Nothing is saved without an open database or with zero found pages.
  if (!session_.open() || r.found_pages == 0) return -1;
  int free = 0;
  while (free < kSavedSlots && !slots_[free].empty()) ++free;
  if (free == kSavedSlots) return -1;
  // The engine is asked to save into the same index first; the local slot is filled only if that
  // returns S_OK.
  if (session_.client()->search().SaveResult(session_.connection()->id(), free, 0) != com::S_OK) return -1;
  SavedSlot& s = slots_[free];
  s.found_pages = r.found_pages;
  s.found_documents = r.found_documents;
  s.search_msec = session_.search_msec();
  s.query = session_.last_query();
  s.mark_words = session_.mark_words();
  // Order is taken from the flags of the last search, not from the caller.
  s.words_order = (session_.last_flags() & engine::find::kOrdered) != 0;
  s.distance = static_cast<int32_t>(distance);
  // Runs after the slot is filled so the session sees the new mark words.
  ShareMarks();
  return free;
}

void SavedResults::DeleteAll() {
  // The engine is cleared only with a database open; the local slots are emptied either way.
  if (session_.open()) session_.client()->search().ClearResult(session_.connection()->id(), kAllSlots);
  for (SavedSlot& s : slots_) s = SavedSlot();
  ShareMarks();
}

void SavedResults::Delete(int i) {
  // Clearing the query is what makes `empty()` true; the counts stay but are never shown for a
  // free slot.
  slots_[i].query.clear();
  slots_[i].mark_words.clear();
  ShareMarks();
}

engine::Status SavedResults::Refresh(int i) {
  if (!session_.open()) return engine::Status(engine::kFailed, Str(kStrNoDatabaseSelected).toStdString());
  const auto began = std::chrono::steady_clock::now();
  SavedSlot& s = slots_[i];
  // The stored query is lowered, and its mark words are computed before the search runs.
  const std::string lowered = find::LowerQuery(s.query);
  const std::string marks = session_.MarkWordsFor(lowered);
  const uint32_t id = session_.connection()->id();
  IKVRSearch& search = session_.client()->search();
  // Only the low 8 bits of the distance go into the flags, shifted into their field.
  const uint32_t flags = (s.words_order ? engine::find::kOrdered : 0) |
                         ((static_cast<uint32_t>(s.distance) & 0xFF) << engine::find::kDistanceShift);
  // A failed search leaves the previous found set: it must not be saved as this one.
  if (const com::HRESULT hr = search.FindByText(id, lowered, flags); hr != com::S_OK)
    return engine::Status(hr, "Search failed! Error " + engine::HexCode(hr));
  if (search.SaveResult(id, i, 0) != com::S_OK) return engine::Status::Ok();
  s.query = lowered;
  s.mark_words = marks;
  ShareMarks();
  // Only the variant's type is checked, to tell an unusable index apart; the page bits themselves
  // are not kept here.
  com::Variant bits;
  session_.client()->page().GetFoundPages(id, &bits);
  if (bits.type() != (com::VT_ARRAY | com::VT_UI1))
    return engine::Status(engine::kFailed, Str(kStrIndexCorrupt).toStdString());
  // Each count field is seeded with its found_count constant before being passed to NumberOfFound.
  s.found_pages = engine::found_count::kPages;
  search.NumberOfFound(id, &s.found_pages);
  s.found_documents = engine::found_count::kRecords;
  search.NumberOfFound(id, &s.found_documents);
  // The time covers lowering, the search, the save and the count queries.
  s.search_msec = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
  return engine::Status::Ok();
}

int SavedResults::Write(const std::string& database) const {
  // An empty name writes nothing and reports success.
  if (database.empty()) return 0;
  const std::string key = SlotKey(database);
  return registry::Update(registry::Hive::kCurrentUser, [&](registry::HiveData& hive) {
    hive.CreateKey(key);
    for (int i = 0; i < kSavedSlots; ++i) {
      // Free slots have their values deleted, so a deleted slot does not come back on the next
      // Read.
      if (slots_[i].empty()) hive.Delete(key, SlotValueName(i));
      else hive.Set(key, SlotValueName(i), registry::Value::Binary(EncodeSlot(slots_[i])));
    }
    return true;
  });
}

bool SavedResults::Read(const std::string& database) {
  registry::HiveData hive;
  // A failed registry read counts as damage, and the loop below is then skipped.
  bool damaged = registry::Read(registry::Hive::kCurrentUser, &hive) != 0;
  const std::string key = SlotKey(database);
  for (int i = 0; i < kSavedSlots && !damaged; ++i) {
    const registry::Value* value = hive.Get(key, SlotValueName(i));
    // A missing value leaves that slot unchanged rather than marking damage.
    if (!value) continue;
    std::optional<SavedSlot> slot;
    // A value that is not binary leaves `slot` empty and so counts as damaged.
    if (value->type == registry::REG_BINARY) slot = DecodeSlot(value->data);
    if (!slot) damaged = true;
    else slots_[i] = std::move(*slot);
  }
  // One bad value discards every slot, here and in the engine.
  if (damaged) DeleteAll();
  ShareMarks();
  return !damaged;
}

void SavedResults::ShareMarks() {
  // Index-for-index copy, so MarkWordsFor's "#c" finds slot 2's words.
  for (int i = 0; i < kSavedSlots; ++i) session_.slot_marks()[i] = slots_[i].mark_words;
}

}  // namespace qelix::app
