// Record, page and database-file methods of IKVRFlat, IKVRRecord and
// IKVRPage: the connection's working record, reading and writing stored
// records, real pages, and maintenance of the current database's files.
#include <algorithm>
#include <string>
#include <string_view>

#include "engine/base/log.h"
#include "engine/service/connections.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/frame.h"
#include "engine/service/index_hooks.h"
#include "engine/service/kvrflat.h"
#include "engine/storage/contents_codec.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_variant.h"

namespace qelix::service {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_PENDING;
using com::S_OK;
using storage::kPageSize;
using storage::RecordObject;

namespace {

// ChangeRecord treats this value in two ways: it picks the database the working record was read
// from instead of the current one, and, unless flag bit 0x1 is set, it appends the record rather
// than replacing one.
constexpr uint32_t kCurrentRecord = 0xFFFFFFFF;  // recNo -1 of ChangeRecord

// Maps a catalogue index to its entry, giving nullptr when the index is past the end of the
// catalogue, so every caller must check for null.
DatabaseEntry* EntryAt(uint32_t index) {
  EngineState& s = State();
  return index < s.catalogue.size() ? s.catalogue[index].get() : nullptr;
}

// The open files of an entry, or nullptr.
storage::DatabaseFiles* OpenFiles(DatabaseEntry* entry) {
  return entry && entry->is_open() ? entry->files.get() : nullptr;
}

// True when any database of the connection has any of the given bits set; indices missing from the
// catalogue are skipped. A single blocked database is enough to make the caller refuse, even when
// the page it wants lies in another one.
bool AnyDatabaseHas(const ConnectionEntry& c, uint32_t status_bits) {
  for (uint32_t k = 0; k < c.databaseCount; ++k) {
    if (DatabaseEntry* e = EntryAt(c.databases[k]); e && (e->status & status_bits)) return true;
  }
  return false;
}

// Looks only at the current database. Having no current database counts as not having the bits, so
// callers pass this check and then usually fail or do nothing at OpenFiles.
bool CurrentHas(const ConnectionEntry& c, uint32_t status_bits) {
  DatabaseEntry* e = CurrentDatabase(c);
  return e && (e->status & status_bits);
}

// Text up to the first zero byte.
std::string_view UpToZero(std::string_view bytes) {
  // find gives npos when there is no zero byte, and min then keeps the whole view; for example
  // "ab\0cd" gives "ab" and "abc" stays "abc".
  return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

// The working record as stored: its markup page, then its contents.
std::string RecordBytes(const RecordObject& record) {
  // The zero byte after the markup text lets readers that stop at the first zero, such as
  // ReadRecordAsText, see only the markup. Then contents_size() bytes of the contents follow.
  std::string bytes = record.ToText();
  bytes.push_back('\0');
  const auto& contents = record.contents();
  bytes.append(reinterpret_cast<const char*>(contents.data()), record.contents_size());
  return bytes;
}

// The database the working record was read from (`currentRecordDb`).
DatabaseEntry* RecordDatabase(const ConnectionEntry& c) {
  // currentRecordDb is a position in the connection's own database list, not a catalogue index; a
  // position past databaseCount gives nullptr.
  return c.currentRecordDb < c.databaseCount ? EntryAt(c.databases[c.currentRecordDb]) : nullptr;
}

}  // namespace

// Sums the record counts of the open databases only, so a closed database adds 0; no access right
// is checked and a null Number still returns S_OK.
HRESULT KVRFlat::NumberOfRecords(uint32_t Id, uint32_t* Number) {
  EngineLog("NUMBEROFRECORDS\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  uint32_t total = 0;
  for (uint32_t k = 0; k < c->databaseCount; ++k) {
    if (storage::DatabaseFiles* f = OpenFiles(EntryAt(c->databases[k]))) total += f->record_count();
  }
  if (Number) *Number = total;
  return S_OK;
}

HRESULT KVRFlat::WriteRecordAsText(uint32_t Id, const BStr& Text) {
  EngineLog("WRITERECORDASTEXT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) {
    EngineLog("UNRESOLVED ACCESS: %x\n", Id);
    return E_ACCESSDENIED;
  }
  // Appending needs only one of the two rights, read or write.
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOWRITE)) return E_PENDING;
  storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c));
  // The text is converted lossily and stored as the whole record; no open current database or a
  // failed append gives -1.
  return f && f->AppendRecord(ToAnsiLossy(Text)) ? S_OK : -1;
}

// An unknown connection answers -1 here, not E_ACCESSDENIED.
HRESULT KVRFlat::ReadRecordAsText(uint32_t Id, uint32_t recNo, std::string* Text) {
  EngineLog("READRECORDASTEXT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) {
    EngineLog("UNRESOLVED CALL %x\n", Id);
    return -1;
  }
  if (!HasRights(*c, KVR_ACCESS_READ)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOREAD)) return E_PENDING;
  std::string text;
  if (storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c))) {
    // Reads the whole record (offset 0, length UINT32_MAX) and keeps the text before the first
    // zero, which is the markup part that RecordBytes puts first. A record that cannot be read
    // gives empty text with S_OK.
    text = std::string(UpToZero(f->ReadRecordBytes(recNo, 0, UINT32_MAX).value_or("")));
  }
  if (Text) *Text = ToUtf8(text);
  return S_OK;
}

HRESULT KVRFlat::ChangeRecordAsText(uint32_t Id, uint32_t recNo, BStr* Text, uint32_t Flags) {
  EngineLog("CHANGERECORDASTEXT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -2;
  if (!HasRights(*c, KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOWRITE)) return E_PENDING;
  storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c));
  // recNo counts records in the current database only, not across the connection as in ReadRecord.
  if (!f || recNo >= f->record_count()) return -1;
  std::string text = Text ? ToAnsiLossy(*Text) : std::string();
  const uint32_t stored = f->Locate(recNo).size;
  // Flags 1 keeps the new text at least one byte shorter than the stored record; for example, with
  // stored 10 a 15-byte text is cut to 9. A stored size of 0 leaves the text as is.
  if (Flags == 1 && stored > 0 && text.size() > stored - 1) text.resize(stored - 1);
  // Flags 2 pads with spaces up to the stored size; for example, with stored 10 a 4-byte text
  // becomes 10 bytes. Longer text is kept whole.
  if (Flags == 2 && text.size() < stored) text.resize(stored, ' ');
  if (!f->ReplaceRecord(recNo, text)) return -1;
  // The caller gets back the text as actually written, after any cut or padding.
  if (Text) *Text = ToUtf8(text);
  return S_OK;
}

HRESULT KVRFlat::ReadRecord(uint32_t Id, uint32_t recNo) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasRights(*c, KVR_ACCESS_READ)) return E_ACCESSDENIED;
  // Cleared before any check that can fail, so a failed read still drops the list of found
  // contents pages.
  c->search.found_contents.clear();
  if (c->databaseCount == 0) return -2;

  // recNo counts across the connection's databases; the last one takes
  // whatever remains.
  uint32_t k = 0;
  // Example: with record counts 5, 3 and 7 and recNo 6, the first database takes 5, leaving recNo
  // 1, and the loop stops at k = 1. A closed database counts as 0 records. The last database takes
  // the remainder without a bound, so a recNo that is too large fails at the read below.
  for (; k + 1 < c->databaseCount; ++k) {
    storage::DatabaseFiles* f = OpenFiles(EntryAt(c->databases[k]));
    uint32_t count = f ? f->record_count() : 0;
    if (recNo < count) break;
    recNo -= count;
  }
  DatabaseEntry* entry = EntryAt(c->databases[k]);
  // The NOREAD flag is checked only on the database the record falls in.
  if (entry && (entry->status & KVR_FLAG_NOREAD)) return E_PENDING;
  storage::DatabaseFiles* f = OpenFiles(entry);
  // Only the first page is read, which holds the markup that Parse needs; the contents pages are
  // fetched later by GetContentsPage.
  std::optional<std::string> page = f ? f->ReadRecordBytes(recNo, 0, kPageSize) : std::nullopt;
  if (!page) return -2;

  // The connection's position is changed only after a successful read, and currentRecordNo is the
  // number within database k.
  c->currentRecordNo = recNo;
  c->currentRecordDb = k;
  RecordObject& record = *c->currentRecord;
  record.Parse(*page);
  // Attached-data numbers stay unique across the connection.
  const storage::RecordMember* pict_base = record.FindMember(engine::member::kPictBase);
  // Adds the attached-data record totals of all earlier databases to an integer kPictBase. For
  // example, if database 0 holds 12 such records, a base of 3 read from database 1 becomes 15.
  // Records from the first database, or whose member is not an integer, are left unchanged.
  if (k > 0 && pict_base && pict_base->type == storage::MemberType::kInteger) {
    uint32_t before = 0;
    for (uint32_t j = 0; j < k; ++j) {
      uint32_t records = 0;
      uint64_t bytes = 0;
      if (DatabaseEntry* e = EntryAt(c->databases[j])) DataStorageTotals(*e, &records, &bytes);
      before += records;
    }
    record.SetMember(storage::RecordMember::Integer(
        engine::member::kPictBase, static_cast<int32_t>(static_cast<uint32_t>(pict_base->integer) + before)));
  }
  // Members missing from the record are looked up in the database's header record; SearchMember
  // sets this again before every lookup.
  record.set_fallback(f->header_record());
  return S_OK;
}

HRESULT KVRFlat::WriteRecord(uint32_t Id, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOWRITE)) return E_PENDING;
  RecordObject& record = *c->currentRecord;
  // When a contents codec is installed, the working record is encoded in place before it is
  // stored; a failed encode returns -1 with nothing written.
  if (storage::ContentsCodec* codec = State().contentsCodec; codec && !codec->Encode(&record)) {
    return -1;
  }
  storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c));
  // Always appends to the current database, which may differ from the database the record was read
  // from.
  return f && f->AppendRecord(RecordBytes(record)) ? S_OK : -1;
}

HRESULT KVRFlat::ChangeRecord(uint32_t Id, uint32_t recNo, uint32_t Flags) {
  EngineLog("CHANGERECORD\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasRights(*c, KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  // Returns -2 when the connection has no working record.
  if (!c->currentRecord) return -2;
  // recNo -1 names the record last read, in the database it came from.
  DatabaseEntry* entry = recNo == kCurrentRecord ? RecordDatabase(*c) : CurrentDatabase(*c);
  if (entry && (entry->status & KVR_FLAG_NOWRITE)) return E_PENDING;
  storage::DatabaseFiles* f = OpenFiles(entry);
  if (!f) return -1;
  const RecordObject& record = *c->currentRecord;
  // Flag bit 0x1 rewrites only the record's markup page, ended by a zero byte, and leaves the
  // stored contents as they are. With recNo -1 it targets the record last read, using its number
  // within its own database.
  if (Flags & 0x1) {
    std::string page = record.ToText();
    page.push_back('\0');
    uint32_t n = recNo == kCurrentRecord ? c->currentRecordNo : recNo;
    return f->WriteRecordHeaderPage(n, page) ? S_OK : -1;
  }
  if (recNo == kCurrentRecord) return f->AppendRecord(RecordBytes(record)) ? S_OK : -1;
  // Any other recNo counts records in the current database, and its range is left to
  // ReplaceRecord.
  return f->ReplaceRecord(recNo, RecordBytes(record)) ? S_OK : -1;
}

HRESULT KVRFlat::DeleteRecord(uint32_t Id, uint32_t nRec, uint32_t Flags) {
  EngineLog("DELETEREC\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  // Deleting needs every access right, not just write.
  if (!HasRights(*c, KVR_ACCESS_ALL)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOWRITE)) return E_PENDING;
  if (storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c))) {
    // An out-of-range nRec is silently ignored and the call still returns S_OK; the results of the
    // deletion and of Optimize are not checked.
    if (nRec < f->record_count()) f->DeleteRecords(nRec, 1);
    if (Flags & 0x2) f->Optimize();
  }
  return S_OK;
}

HRESULT KVRFlat::ClearDataBase(uint32_t Id, uint32_t) {
  EngineLog("CLEAR\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (!HasRights(*c, KVR_ACCESS_ALL)) return E_ACCESSDENIED;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (!entry) return -1;
  if (entry->status & KVR_FLAG_NOWRITE) return E_PENDING;
  if (!OpenFiles(entry)) return -1;
  // The clearing hook runs before the files are emptied. Attached data is reset even when Clear
  // fails; only Clear's result decides the return value.
  OnDatabaseClearing(*entry);
  const bool cleared = entry->files->Clear();
  ResetAttachedData(*entry);
  return cleared ? S_OK : -1;
}

HRESULT KVRFlat::OptimizeDataBase(uint32_t Id, uint32_t) {
  EngineLog("OPTIMIZE\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  // Optimizing needs only the read right.
  if (!HasRights(*c, KVR_ACCESS_READ)) return E_ACCESSDENIED;
  if (CurrentHas(*c, KVR_FLAG_NOWRITE)) return E_PENDING;
  storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c));
  return f && f->Optimize() ? S_OK : -1;
}

HRESULT KVRFlat::InsertRecordAsText(uint32_t Id, uint32_t, const BStr&) {
  EngineLog("INSERTRECORDASTEXT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -2;
  // Rights are checked before the unsupported answer, so the caller can tell a refused call from
  // an unsupported one.
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  return -1;  // inserting is not supported
}

HRESULT KVRFlat::InsertRecord(uint32_t Id, uint32_t, uint32_t) {
  EngineLog("INSERTRECORD\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  return -1;  // inserting is not supported
}

HRESULT KVRFlat::SaveDataBase(uint32_t Id, uint32_t) {
  EngineLog("SAVEDATABASE\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  // No right is checked and Save's result is ignored; with no open current database this still
  // returns S_OK.
  if (storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c))) f->Save();
  return S_OK;
}

HRESULT KVRFlat::GetObjectName(uint32_t Id, std::string* Name) {
  EngineLog("GETOBJECTNAME\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  // Returns the name of the working record, with no access right checked.
  if (Name) *Name = ToUtf8(c->currentRecord->name());
  return S_OK;
}

HRESULT KVRFlat::SetObjectName(uint32_t Id, const BStr& Name) {
  EngineLog("SETOBJECTNAME\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  // Changes only the working record; nothing is stored until WriteRecord or ChangeRecord.
  c->currentRecord->set_name(ToAnsiLossy(Name));
  return S_OK;
}

HRESULT KVRFlat::AddMember(uint32_t Id, const BStr& FieldName, const Variant* Value, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasRights(*c, KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  const Variant empty;
  // A null Value stores the member from an empty Variant; a refusal by SetMember gives -2. Unlike
  // SetMember below, this needs the write right.
  return c->currentRecord->SetMember(
             storage::MemberFromVariant(ToAnsiLossy(FieldName), Value ? *Value : empty))
             ? S_OK
             : -2;
}

HRESULT KVRFlat::SearchMember(uint32_t Id, const BStr& Field, Variant* Value, int32_t* Flags) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  const std::string name = ToAnsiLossy(Field);
  DatabaseEntry* entry = RecordDatabase(*c);
  // "CurDB" is answered before any member lookup, with the name of the database the working record
  // came from, or -1 when there is none.
  if (name == "CurDB") {
    if (!entry) return -1;
    if (Value) *Value = Variant::String(ToUtf8(entry->name));
    return S_OK;
  }
  RecordObject& record = *c->currentRecord;
  // Set afresh on every search: the header record of a database that was
  // closed or optimized since ReadRecord is a new object.
  storage::DatabaseFiles* f = OpenFiles(entry);
  // A database that is not open leaves no fallback, so only the record's own members are found.
  record.set_fallback(f ? f->header_record() : nullptr);
  const storage::RecordMember* member = record.FindMember(name);
  if (!member) return -1;
  // Flags pointing at 1 asks for the plain form of the value.
  const bool plain = Flags && *Flags == 1;
  if (Value) *Value = storage::MemberToVariant(record, *member, plain);
  return S_OK;
}

HRESULT KVRFlat::Create(uint32_t Id, const BStr& Name, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasRights(*c, KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  // Replaces the working record with an empty one carrying only the given name.
  c->currentRecord = std::make_unique<RecordObject>();
  c->currentRecord->set_name(ToAnsiLossy(Name));
  return S_OK;
}

HRESULT KVRFlat::Free(uint32_t Id, uint32_t) {
  EngineLog("FREE\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  // Keeps only the name; members and contents are dropped.
  std::string name = c->currentRecord->name();
  c->currentRecord = std::make_unique<RecordObject>();
  c->currentRecord->set_name(name);
  return S_OK;
}

HRESULT KVRFlat::SetMember(uint32_t Id, const BStr& ParamName, const Variant* Val, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  const Variant empty;
  // Same as AddMember but with no rights check.
  return c->currentRecord->SetMember(
             storage::MemberFromVariant(ToAnsiLossy(ParamName), Val ? *Val : empty))
             ? S_OK
             : -2;
}

HRESULT KVRFlat::AddContents(uint32_t, const BStr&, uint32_t) {
  EngineLog("ADDCONTENTS\n");
  // Does nothing and checks no connection.
  return S_OK;
}

HRESULT KVRFlat::SetContents(uint32_t Id, const BStr& Contents, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  return c->currentRecord->SetContents(ToAnsiLossy(Contents)) ? S_OK : -2;
}

HRESULT KVRFlat::GetContentsPage(uint32_t Id, uint32_t* Page, std::string* Cnt) {
  EngineLog("GETCONTENTSPAGE %d\n", Page ? static_cast<int>(*Page) : 0);
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (AnyDatabaseHas(*c, KVR_FLAG_NOREAD)) return E_PENDING;
  const RecordObject& record = *c->currentRecord;
  if (!Page) return -2;
  // A page past the end, or a null Cnt, writes the page count into *Page and returns -2, so
  // callers can learn the count by passing null Cnt. For example, with 3 pages and *Page 5, *Page
  // becomes 3.
  if (*Page >= record.contents_page_count() || !Cnt) {
    *Page = record.contents_page_count();
    return -2;
  }
  std::string text = record.ContentsPage(*Page);
  if (text.empty()) {
    // An empty working page: hand out the stored page of the record read.
    if (storage::DatabaseFiles* f = OpenFiles(RecordDatabase(*c))) {
      // Contents page n sits at offset kPageSize × (n + 1) in the stored record, because its first
      // page holds the markup; page 0 is therefore read from kPageSize to 2 × kPageSize.
      text = std::string(UpToZero(
          f->ReadRecordBytes(c->currentRecordNo, uint64_t{kPageSize} * (*Page + 1), kPageSize)
              .value_or("")));
    }
  }
  *Cnt = ToUtf8(text);
  return S_OK;
}

HRESULT KVRFlat::GetPageCount(uint32_t Id, uint32_t* Count) {
  EngineLog("GETPAGECOUNT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (!Count) return S_OK;
  // *Count is input as well as output: kRealPages asks for real pages, any other value asks for
  // storage pages. Closed databases add 0.
  const bool real = *Count == engine::page_count::kRealPages;
  uint32_t total = 0;
  for (uint32_t k = 0; k < c->databaseCount; ++k) {
    if (storage::DatabaseFiles* f = OpenFiles(EntryAt(c->databases[k]))) {
      total += real ? f->real_page_count() : f->page_count();
    }
  }
  *Count = total;
  return S_OK;
}

HRESULT KVRFlat::GetPageStatus(uint32_t Id, uint32_t* Status) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (!Status) return S_OK;
  storage::DatabaseFiles* f = OpenFiles(CurrentDatabase(*c));
  *Status = f ? f->PageStatus(*Status) : 1;
  return S_OK;
}

HRESULT KVRFlat::ReadPage(uint32_t Id, uint32_t nPage, std::string* Page) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (AnyDatabaseHas(*c, KVR_FLAG_NOREAD)) return E_PENDING;
  if (c->databaseCount == 0) return -1;

  uint32_t k = 0;
  // The same walk as ReadRecord's but over real pages, and here the last database is
  // bounds-checked below.
  for (; k + 1 < c->databaseCount; ++k) {
    storage::DatabaseFiles* f = OpenFiles(EntryAt(c->databases[k]));
    uint32_t count = f ? f->real_page_count() : 0;
    if (nPage < count) break;
    nPage -= count;
  }
  DatabaseEntry* entry = EntryAt(c->databases[k]);
  storage::DatabaseFiles* f = OpenFiles(entry);
  if (!f || nPage >= f->real_page_count()) return -1;
  std::optional<std::string> bytes = f->ReadRealPage(nPage);
  if (!bytes) return -1;

  std::string text;
  // In files without encoded contents the page is plain text up to its first zero byte.
  if (!(f->flags() & storage::kFlagContentsEncoded)) {
    text = UpToZero(*bytes);
  } else if (bytes->rfind("<o:Document>", 0) == 0) {
    text = UpToZero(std::string_view(*bytes).substr(0, kPageSize));
  } else if (storage::ContentsCodec* codec = State().contentsCodec) {
    // Any other page of an encoded file goes whole to the installed codec.
    text = codec->Decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  } else {
    return -1;  // encoded, and no vocabulary to decode with
  }
  if (Page) *Page = ToUtf8(text);
  return S_OK;
}

// Does nothing, as it always has; kept for the interface's slot order.
HRESULT KVRFlat::GetDocFileContents(uint32_t, Variant*) { return 50; }

}  // namespace qelix::service
