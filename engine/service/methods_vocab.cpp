// Vocabulary methods of KVRFlat: the database's vocabulary file, the
// global vocabulary attached to a database (global_vocabulary.h), its
// paradigms and its entries.
#include <fstream>
#include <iterator>

#include "engine/base/log.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/frame.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/kvrflat.h"
#include "engine/vocab/paradigm.h"
#include "engine/vocab/voc_builder.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::service {
namespace {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_INVALIDARG;

// GetVocInParts refuses arrays above this size rather than exhaust memory.
constexpr uint64_t kMaxVocBytes = uint64_t{1} << 30;

DatabaseEntry* CurrentOf(uint32_t id, EngineLock& lock, ConnectionEntry** connection = nullptr) {
  ConnectionEntry* c = LookupConnection(id, lock);
  if (connection) *connection = c;
  return c ? CurrentDatabase(*c) : nullptr;
}

}  // namespace

HRESULT KVRFlat::LoadVoc(uint32_t Id, Variant* voc) {
  EngineLog("LOADVOC\n");
  if (voc) *voc = Variant();
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return 0;
  if (!entry) return -1;
  std::ifstream in(FsPath(storage::CompanionPath(entry->path, storage::kVocabularyExt)), std::ios::binary);
  if (!in) return -1;
  std::vector<int8_t> bytes;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) bytes.push_back(static_cast<int8_t>(*it));
  if (voc) *voc = Variant::I1Array(std::move(bytes));
  return 0;
}

HRESULT KVRFlat::ActivateVocab(uint32_t Id, uint32_t Active) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  if (!entry || (entry->status & KVR_FLAG_BUSY)) return -1;
  return AttachVocabulary(*entry, (Active & 1) != 0) ? 0 : -1;
}

HRESULT KVRFlat::GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = nullptr;
  DatabaseEntry* entry = CurrentOf(Id, lock, &c);
  if (!c) return E_ACCESSDENIED;
  std::string answer;
  if (entry && (AttachVocabulary(*entry, true) || EnsureGlobalVocabulary()) && entry->vocabulary) {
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
  if (Start >= entry->vocabulary->size()) return E_INVALIDARG;
  if (uint64_t{Number} * vocab::kEntryBytes > kMaxVocBytes) return -1;
  const std::vector<uint8_t> bytes = vocab::EntryBytes(entry->vocabulary->words(), Start, Number);
  if (lpVoc) *lpVoc = Variant::I1Array(std::vector<int8_t>(bytes.begin(), bytes.end()));
  return 0;
}

}  // namespace qelix::service
