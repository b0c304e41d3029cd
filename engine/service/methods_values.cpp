// Engine numbers and named values: GetDWValue, GetDWValueByName, GetValue,
// SetValue, GetValueByName; and TerminateOperation.
#include <strings.h>

#include "engine/base/log.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/frame.h"
#include "engine/service/kvrflat.h"
#include "engine/service/values.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_variant.h"

namespace qelix::service {

using com::E_ACCESSDENIED;
using com::S_OK;

namespace {

// True when `name` matches `wanted` ignoring case, as strcasecmp compares them. The comparison
// stops at the first NUL in `name`.
bool NameIs(const std::string& name, const char* wanted) {
  return strcasecmp(name.c_str(), wanted) == 0;
}

// The five path and status names GetValue and GetValueByName share
// (compared ignoring case); false when `name` is none of them.
bool DatabaseValue(const DatabaseEntry& entry, const std::string& name, Variant* out) {
  namespace value_name = engine::value_name;
  // The first matching name wins. VocPath and IndexPath are not stored anywhere; each is built
  // from the database path by swapping in the companion extension.
  if (NameIs(name, value_name::kVocPath)) {
    *out = Variant::String(ToUtf8(storage::CompanionPath(entry.path, storage::kVocabularyExt)));
  } else if (NameIs(name, value_name::kFlags)) {
    *out = Variant::UI4(entry.flags);
  } else if (NameIs(name, value_name::kStatus)) {
    *out = Variant::UI4(entry.status);
  } else if (NameIs(name, value_name::kBasePath)) {
    *out = Variant::String(ToUtf8(entry.path));
  } else if (NameIs(name, value_name::kIndexPath)) {
    *out = Variant::String(ToUtf8(storage::CompanionPath(entry.path, storage::kIndexExt)));
  } else {
    // `*out` is left untouched here, so the caller can go on to try its own names.
    return false;
  }
  return true;
}

// Bounds-checked lookup. An index at or past the catalogue size yields null instead of reading
// past the vector, and every caller in this file skips null entries.
DatabaseEntry* EntryAt(uint32_t index) {
  EngineState& s = State();
  return index < s.catalogue.size() ? s.catalogue[index].get() : nullptr;
}

}  // namespace

// A null `Value` and an unknown connection both answer S_OK. In the second case the caller sees
// the 0 written just below.
HRESULT KVRFlat::GetDWValue(uint32_t Id, uint32_t Param, uint32_t* Value) {
  if (!Value) return S_OK;
  *Value = 0;
  // The lock is taken before the connection lookup and held until return, so the catalogue and
  // connection fields below are all read under it.
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return S_OK;

  // Adds the low word of every database of the connection into a 64-bit sum, plus the high word
  // shifted up by 32 when `high_code` is nonzero. For example, two databases with low 0xF0000000
  // and high 0 give 0x1E0000000. The Low case then answers 0xE0000000 and the High case answers 1.
  auto total = [&](uint32_t low_code, uint32_t high_code) {
    uint64_t sum = 0;
    for (uint32_t k = 0; k < c->databaseCount; ++k) {
      if (DatabaseEntry* e = EntryAt(c->databases[k])) {
        sum += DatabaseNumber(*e, low_code);
        if (high_code) sum += uint64_t{DatabaseNumber(*e, high_code)} << 32;
      }
    }
    return sum;
  };
  namespace value = engine::value;
  switch (Param) {
    // Status bits are ORed across the databases, not added, so a flag set on any one of them
    // shows.
    case value::kStatus: {
      uint32_t bits = 0;
      for (uint32_t k = 0; k < c->databaseCount; ++k)
        if (DatabaseEntry* e = EntryAt(c->databases[k])) bits |= DatabaseNumber(*e, value::kStatus);
      *Value = bits;
      return S_OK;
    }
    // These counts have no high word, so the sum is cut to its low 32 bits.
    case value::kUsers:
    case value::kDataRecords: *Value = static_cast<uint32_t>(total(Param, 0)); return S_OK;
    case value::kMainFileSizeLow:
      *Value = static_cast<uint32_t>(total(value::kMainFileSizeLow, value::kMainFileSizeHigh));
      return S_OK;
    // The high word is taken from the full recomputed sum, so carries out of the low words are
    // counted.
    case value::kMainFileSizeHigh:
      *Value = static_cast<uint32_t>(total(value::kMainFileSizeLow, value::kMainFileSizeHigh) >> 32);
      return S_OK;
    // Always answers the 0 stored at the top.
    case value::kVocabularyFileSize: return S_OK;
    case value::kIndexFileSizeLow:
      *Value = static_cast<uint32_t>(total(value::kIndexFileSizeLow, value::kIndexFileSizeHigh));
      return S_OK;
    case value::kIndexFileSizeHigh:
      *Value = static_cast<uint32_t>(total(value::kIndexFileSizeLow, value::kIndexFileSizeHigh) >> 32);
      return S_OK;
    case value::kDataBytesLow:
      *Value = static_cast<uint32_t>(total(value::kDataBytesLow, value::kDataBytesHigh));
      return S_OK;
    case value::kDataBytesHigh:
      *Value = static_cast<uint32_t>(total(value::kDataBytesLow, value::kDataBytesHigh) >> 32);
      return S_OK;
    // Any other code reads from the connection's current database only. With no current database
    // the answer stays 0.
    default:
      if (DatabaseEntry* e = CurrentDatabase(*c)) *Value = DatabaseNumber(*e, Param);
      return S_OK;
  }
}

// `*Value` is cleared before the search, so a failed lookup still leaves 0. Names must match
// exactly, case included.
HRESULT KVRFlat::GetDWValueByName(const BStr& Name, uint32_t Val, uint32_t* Value) {
  if (Value) *Value = 0;
  EngineLock lock = LockEngine();
  std::optional<std::string> name = ToAnsi(Name);
  for (auto& entry : State().catalogue) {
    if (name && entry->name == *name) {
      if (Value) *Value = DatabaseNumber(*entry, Val);
      return S_OK;
    }
  }
  // Returned both when no entry has the name and when ToAnsi could not convert it.
  return -1;
}

HRESULT KVRFlat::GetValue(uint32_t Id, const BStr& Val, Variant* Value) {
  // Unlike GetDWValue, a missing output pointer is an error here.
  if (!Value) return com::E_POINTER;
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  DatabaseEntry* current = CurrentDatabase(*c);
  if (!current) return -1;
  const std::string name = ToAnsiLossy(Val);

  // Only the five shared names compare ignoring case. The list names below compare exactly.
  if (DatabaseValue(*current, name, Value)) return S_OK;
  // Always yields an array. It is empty when the database files are not open.
  if (name == engine::value_name::kDateSortList) {
    std::vector<uint32_t> dates;
    if (current->is_open()) dates = current->files->date_list();
    *Value = Variant::UI4Array(std::move(dates));
    return S_OK;
  }
  if (name == engine::value_name::kFieldsList) {
    *Value = Variant::String(ToUtf8(FieldNamesList(*current).value_or("")));
    return S_OK;
  }
  // One "name=value" line per member of the connection's current record. With no current record
  // the result is an empty string.
  if (name == engine::value_name::kFieldsValuesList) {
    std::string lines;
    const storage::RecordObject* record = c->currentRecord.get();
    for (size_t i = 0; record && i < record->member_count(); ++i) {
      const storage::RecordMember& m = record->member(i);
      lines += m.name + "=" + m.ValueText() + "\n";
    }
    *Value = Variant::String(ToUtf8(lines));
    return S_OK;
  }
  // A member of the header records, added up over the connection's databases.
  Variant sum;
  // Databases with no header record, or whose header lacks the member, are skipped. If none has
  // it, the result is an empty Variant with S_OK.
  for (uint32_t k = 0; k < c->databaseCount; ++k) {
    DatabaseEntry* e = EntryAt(c->databases[k]);
    const storage::RecordObject* header = e ? e->header_record() : nullptr;
    const storage::RecordMember* m = header ? header->FindMember(name) : nullptr;
    if (!m) continue;
    Variant added;
    // If VarAdd cannot combine two members, the whole call fails and `*Value` keeps its old
    // contents.
    if (com::Failed(com::VarAdd(sum, storage::MemberToVariant(*header, *m, true), &added))) return com::DISP_E_TYPEMISMATCH;
    sum = std::move(added);
  }
  *Value = std::move(sum);
  return S_OK;
}

HRESULT KVRFlat::SetValue(uint32_t Id, const BStr& Val, const Variant& Value) {
  const std::string name = ToAnsiLossy(Val);
  // Logged before the lock and the connection check, so refused calls are logged too.
  base::EngineLog("SETVALUE %s = 0x%x (Type: 0x%x) \n", name.c_str(), FirstDataWord(Value),
                  static_cast<unsigned>(Value.type()));
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  DatabaseEntry* current = CurrentDatabase(*c);
  if (!current) return -1;

  // Flags and Status need full access rights. A caller without them gets S_OK and nothing changes.
  if (NameIs(name, engine::value_name::kFlags) || NameIs(name, engine::value_name::kStatus)) {
    if (!HasRights(*c, KVR_ACCESS_ALL)) return S_OK;
    // A value that does not convert is refused. Wider values are cut to their low 32 bits.
    std::optional<int64_t> v = Value.ToInt64();
    if (!v) return com::E_INVALIDARG;
    uint32_t word = static_cast<uint32_t>(*v);
    if (NameIs(name, engine::value_name::kStatus)) {
      // The earlier status is captured only while `statusBefore` is zero. It therefore holds the
      // status from before this connection's first write, and is taken again if that status was
      // zero.
      if (!c->statusBefore) c->statusBefore = current->status;
      c->statusWritten = word;
      current->status = word;
    } else {
      current->flags = word;
      // The flags are also pushed to the open files, not only to the catalogue entry.
      if (current->is_open()) current->files->set_flags(word);
    }
    return S_OK;
  }
  // Any other name writes a header-record member. Callers without write rights get S_OK with no
  // change.
  if (!HasRights(*c, KVR_ACCESS_WRITE)) return S_OK;
  if (name.empty()) return com::E_INVALIDARG;  // a nameless member would break the header markup
  storage::RecordObject* header = current->header_record();
  // Returns -1 when the current database has no header record loaded.
  if (!header) return -1;
  return header->SetMember(storage::MemberFromVariant(name, Value)) ? S_OK : -1;
}

// The search does not stop at a match, so if several entries shared a name, the last one would be
// used.
HRESULT KVRFlat::GetValueByName(const BStr& Name, const BStr& Val, Variant* Value) {
  if (!Value) return com::E_POINTER;
  EngineLock lock = LockEngine();
  std::optional<std::string> name = ToAnsi(Name);
  DatabaseEntry* entry = nullptr;
  for (auto& e : State().catalogue)
    if (name && e->name == *name) entry = e.get();
  if (!entry) return -1;
  const std::string val = ToAnsiLossy(Val);
  // The shared names are answered from the catalogue entry without touching the database files.
  if (DatabaseValue(*entry, val, Value)) return S_OK;

  // `scratch` must live in this scope because `header` may point at it until the member is read.
  storage::RecordObject scratch;
  const storage::RecordObject* header = entry->header_record();
  if (!header) {
    if (!storage::DatabaseFiles::ReadHeaderRecordOf(FsPath(entry->path), &scratch)) return -1;
    header = &scratch;
  }
  const storage::RecordMember* m = header->FindMember(val);
  *Value = m ? storage::MemberToVariant(*header, *m, true) : Variant();
  return S_OK;
}

HRESULT KVRFlat::TerminateOperation(uint32_t Id, uint32_t Op, uint32_t /*Flags*/) {
  namespace operation = engine::operation;
  // Codes outside the range are refused before any locking. The flags argument is not used.
  if (Op < operation::kStopIndexBuild || Op > operation::kDisconnectOthers) return -1;
  // Disconnect events are collected under the lock and delivered only after its scope closes.
  PendingEvents events;
  {
    EngineLock lock = LockEngine();
    EngineState& s = State();
    // Needs no connection. It is refused while any database has an index or vocabulary thread
    // marker or is flagged running.
    if (Op == operation::kUnloadVocabularies) {
      for (auto& e : s.catalogue) {
        if (e->indexThreadMarker || e->vocabularyThreadMarker || (e->status & KVR_FLAG_RUNNING))
          return -1;
      }
      UnloadGlobalVocabularies();
      return S_OK;
    }
    ConnectionEntry* c = LookupConnection(Id, lock);
    if (!c) return E_ACCESSDENIED;
    DatabaseEntry* current = CurrentDatabase(*c);
    // Stopping a build only clears the marker on the current database. With no current database it
    // does nothing and still answers S_OK.
    if (Op == operation::kStopIndexBuild && current) current->indexThreadMarker = 0;
    if (Op == operation::kStopVocabularyBuild && current) current->vocabularyThreadMarker = 0;
    // Disconnects every other live connection whose first database is the caller's first database.
    // Slots with id 0 are skipped.
    if (Op == operation::kDisconnectOthers && c->databaseCount > 0) {
      const uint32_t index = c->databases[0];
      const uint32_t caller = c->id;
      for (ConnectionEntry& other : s.connections) {
        if (other.id != 0 && other.id != caller && other.databaseCount > 0 &&
            other.databases[0] == index)
          DisconnectConnection(other, &events);
      }
    }
  }
  DeliverEvents(events);
  return S_OK;
}

}  // namespace qelix::service
