// Vocabulary methods of KVRFlat and the engine's global vocabulary: loading
// it from the first value of "Software\KVR\Vocabs", attaching it to
// databases, unloading it, and the contents codec that WriteRecord and
// ReadPage use through it.
#include <bit>
#include <fstream>
#include <iterator>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "engine/base/log.h"
#include "engine/index/field_table.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/frame.h"
#include "engine/service/index_hooks.h"
#include "engine/service/kvrflat.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/paradigm.h"
#include "engine/vocab/voc_builder.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::service {
namespace {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_INVALIDARG;

// Only the first value under this key is used.
constexpr const char* kVocabsKey = "Software\\KVR\\Vocabs";
// Both the value name and its data are refused above this length.
constexpr size_t kMaxVocabName = 259;
// GetVocInParts refuses arrays above this size rather than exhaust memory.
constexpr uint64_t kMaxVocBytes = uint64_t{1} << 30;

// A single process-wide instance, built on first use.
vocab::GlobalVocabulary& Global() {
  static vocab::GlobalVocabulary global;
  return global;
}

// Registry text and file-system paths are UTF-8; the log is Windows-1251.
void Log(const std::string& line) { EngineLog("%s", text::Utf8ToCp1251(line).c_str()); }

// Loads the global vocabulary unless it holds words; on success attaches
// it to every catalogue database.
bool LoadVocabularies() {
  // Once words are loaded this returns at once. Otherwise each call reads the registry again, so
  // calls made while no vocabulary is configured keep retrying.
  if (Global().HasWords()) return true;
  registry::HiveData hive;
  if (registry::Read(registry::Hive::kLocalMachine, &hive) != 0 || !hive.HasKey(kVocabsKey)) {
    EngineLog("Error loading vocs!\n");
    return false;
  }
  const auto values = hive.Values(kVocabsKey);
  // Refused when the key has no values, or its first value is not a string or is overlong.
  if (values.empty() || values[0].second.type != registry::REG_SZ || values[0].first.size() > kMaxVocabName ||
      values[0].second.data.size() > kMaxVocabName) {
    EngineLog("Error loading vocs!\n");
    return false;
  }
  const auto& [name, value] = values[0];
  std::string path = value.data;
  for (char& ch : path) {
    if (ch == '\\') ch = '/';  // stored names may use either separator
  }
  // A failed load leaves every catalogue entry's vocabulary as it was.
  if (!Global().Load(name, path, Log)) return false;
  // All entries share the same object through the shared pointer.
  for (auto& entry : State().catalogue) entry->vocabulary = Global().Current();
  // A load that reports success but yields no words still answers false.
  return Global().HasWords();
}

// On: the database gets the global vocabulary, loading it first when
// needed; false when there is none. Off: the database gets none.
bool AttachVocabulary(DatabaseEntry& entry, bool on) {
  if (!on) {
    entry.vocabulary.reset();
    return true;
  }
  // The load result is ignored. The entry gets whatever Current returns, and the null check below
  // decides the answer.
  if (!Global().HasWords()) LoadVocabularies();
  entry.vocabulary = Global().Current();
  return entry.vocabulary != nullptr;
}

// False when the member is absent. A string member counts by its atoi value, so "12x" asks for
// marks and "abc" does not.
bool AutoMarksAsked(const storage::RecordObject& record) {
  const storage::RecordMember* m = record.FindMember(engine::member::kAutoPages);
  if (!m) return false;
  switch (m->type) {
    case storage::MemberType::kInteger: return m->integer != 0;
    case storage::MemberType::kReal: return m->real != 0;
    default: return std::atoi(m->string.c_str()) != 0;
  }
}

// Installed as the engine's contents codec by LoadGlobalVocabularies. Both directions load the
// vocabulary first if it is not yet present.
class VocabularyCodec : public storage::ContentsCodec {
 public:
  bool Encode(storage::RecordObject* record) override {
    LoadVocabularies();
    const std::shared_ptr<const vocab::Vocabulary> v = Global().Current();
    if (!v) return true;  // no vocabulary: the contents stay text
    const std::vector<uint8_t>& pages = record->contents();
    // Encodes no more than the declared contents size. For example, a 4096-byte buffer with
    // contents_size 1000 encodes 1000 bytes.
    const size_t size = std::min<size_t>(pages.size(), record->contents_size());
    std::vector<uint32_t> values;
    if (!vocab::EncodeContents(*v, std::span(pages.data(), size), AutoMarksAsked(*record), values)) {
      // On failure the contents are cleared before false is returned.
      record->SetContentsPages("");
      return false;
    }
    // The values as stored (little-endian, as in memory here); the record
    // fills the last page with zeros.
    static_assert(std::endian::native == std::endian::little);
    // The byte length is four per value, so three values store 12 bytes.
    return record->SetContentsPages(
        std::string_view(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(uint32_t)));
  }

  std::string Decode(const uint8_t* data, size_t length) override {
    LoadVocabularies();
    const std::shared_ptr<const vocab::Vocabulary> v = Global().Current();
    static const vocab::VocTable kNoWords;
    // Without a vocabulary the bytes are decoded against an empty table rather than refused.
    return vocab::DecodeContents(v ? v->words() : kNoWords, std::span(data, length));
  }
};

// Hands back the connection as well, so callers can tell an unknown connection (null) apart from
// one with no current database.
DatabaseEntry* CurrentOf(uint32_t id, EngineLock& lock, ConnectionEntry** connection = nullptr) {
  ConnectionEntry* c = LookupConnection(id, lock);
  if (connection) *connection = c;
  return c ? CurrentDatabase(*c) : nullptr;
}

}  // namespace

void LoadGlobalVocabularies() {
  // The codec is registered even when the load below fails.
  static VocabularyCodec codec;
  State().contentsCodec = &codec;
  LoadVocabularies();
}

void UnloadGlobalVocabularies() {
  // Entries still holding the shared pointer keep the old vocabulary alive until the loop resets
  // them.
  Global().Unload(Log);
  for (auto& entry : State().catalogue) entry->vocabulary.reset();
}

// Answers nullopt when the field-table file next to the database cannot be loaded.
std::optional<std::string> FieldNamesList(const DatabaseEntry& entry) {
  std::optional<vocab::VocTable> table =
      index::LoadFieldTable(storage::CompanionPath(FsPath(entry.path), storage::kFieldTableExt));
  if (!table) return std::nullopt;
  return index::FieldNames(*table);
}

std::shared_ptr<const vocab::Vocabulary> CurrentGlobalVocabulary() {
  LoadVocabularies();
  return Global().Current();
}

HRESULT KVRFlat::LoadVoc(uint32_t Id, Variant* voc) {
  EngineLog("LOADVOC\n");
  if (voc) *voc = Variant();
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  // An unknown connection answers 0 with an empty Variant here, where the other vocabulary methods
  // answer E_ACCESSDENIED.
  if (!c) return 0;
  if (!entry) return -1;
  std::ifstream in(FsPath(storage::CompanionPath(entry->path, storage::kVocabularyExt)), std::ios::binary);
  if (!in) return -1;
  std::vector<int8_t> bytes;
  // Reads the whole companion vocabulary file byte by byte into a signed byte array.
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) bytes.push_back(static_cast<int8_t>(*it));
  if (voc) *voc = Variant::I1Array(std::move(bytes));
  return 0;
}

HRESULT KVRFlat::ActivateVocab(uint32_t Id, uint32_t Active) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  // Busy databases are refused. Only bit 0 of `Active` chooses attach or detach.
  if (!entry || (entry->status & KVR_FLAG_BUSY)) return -1;
  return AttachVocabulary(*entry, (Active & 1) != 0) ? 0 : -1;
}

HRESULT KVRFlat::GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  std::string answer;
  // First tries to attach the global vocabulary, then falls back to loading it. With neither, the
  // answer stays empty and the call still returns 0.
  if (entry && (AttachVocabulary(*entry, true) || LoadVocabularies()) && entry->vocabulary) {
    answer = vocab::ParadigmaWords(*entry->vocabulary, ToAnsiLossy(Word));
  }
  if (Paradigma) *Paradigma = ToUtf8(answer);
  return 0;
}

HRESULT KVRFlat::GetVocSize(uint32_t Id, uint32_t* Number, uint32_t* RecSize) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  if (!entry || !entry->vocabulary) return -1;
  if (Number) *Number = static_cast<uint32_t>(entry->vocabulary->size());
  if (RecSize) *RecSize = vocab::kEntryBytes;
  return 0;
}

HRESULT KVRFlat::GetVocInParts(uint32_t Id, uint32_t Start, uint32_t Number, Variant* lpVoc) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  if (!entry || !entry->vocabulary) return -1;
  // `Start` must name an existing entry.
  if (Start >= entry->vocabulary->size()) return E_INVALIDARG;
  // The product is formed in 64 bits, so a `Number` near 2^32 cannot wrap the size check.
  if (uint64_t{Number} * vocab::kEntryBytes > kMaxVocBytes) return -1;
  const std::vector<uint8_t> bytes = vocab::EntryBytes(entry->vocabulary->words(), Start, Number);
  if (lpVoc) *lpVoc = Variant::I1Array(std::vector<int8_t>(bytes.begin(), bytes.end()));
  return 0;
}

}  // namespace qelix::service
