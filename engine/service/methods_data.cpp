// Attached data methods of IKVRFlat: named files and data records in the
// ".mds" storage of the connection's databases, and the hooks that open,
// close and clear that storage with the database's files.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/log.h"
#include "engine/service/connections.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/frame.h"
#include "engine/service/kvrflat.h"
#include "engine/storage/attached_data.h"
#include "engine/storage/page_format.h"

namespace qelix::service {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_PENDING;
using com::S_OK;
using com::Variant;
using storage::AttachedData;

namespace {

DatabaseEntry* EntryAt(uint32_t index) {
  EngineState& s = State();
  // Checks the index against the catalogue's size, so a stale index yields nullptr instead of
  // reading out of range.
  return index < s.catalogue.size() ? s.catalogue[index].get() : nullptr;
}

// The open attached data storage of an entry, or nullptr.
AttachedData* DataOf(DatabaseEntry* entry) {
  // nullptr for a null entry, a closed one, or one whose storage failed to open, so callers treat
  // all three alike.
  return entry && entry->is_open() ? entry->attachedData.get() : nullptr;
}

bool IsByteArray(const Variant& v) {
  // Signed and unsigned byte arrays are both accepted as raw data.
  return v.type() == (com::VT_ARRAY | com::VT_UI1) || v.type() == (com::VT_ARRAY | com::VT_I1);
}

std::span<const uint8_t> BytesOf(const Variant& v) { return {v.bytes(), v.byte_count()}; }

// GetDataFile's answer on one database's storage: the block, or with
// `res` holding a value on entry only the item's byte count.
HRESULT AnswerFile(AttachedData& data, const std::string& name, Variant* res) {
  // With no res, only whether the item exists is reported.
  if (!res) return data.GetFile(name, nullptr) ? S_OK : -1;
  if (!res->IsEmpty() && !res->IsNull()) {
    std::optional<uint64_t> length = data.GetFile(name, nullptr);
    if (!length) return -1;
    *res = Variant::I4(static_cast<int32_t>(*length - storage::kItemHeaderSize));
    return S_OK;
  }
  std::vector<uint8_t> block;
  if (!data.GetFile(name, &block)) return -1;
  *res = Variant::UI1Array(std::move(block));
  return S_OK;
}

}  // namespace

void OpenAttachedData(DatabaseEntry& entry) {
  entry.attachedData = AttachedData::Open(
      storage::CompanionPath(entry.files->main_path(), storage::kDataStorageExt));
  // On failure attachedData stays null, so DataOf returns nullptr and the data methods then act as
  // if there were no storage.
  if (!entry.attachedData) EngineLog("Error open/create Data File!'n");
}

void CloseAttachedData(DatabaseEntry& entry) { entry.attachedData.reset(); }

void ResetAttachedData(DatabaseEntry& entry) {
  if (entry.attachedData) entry.attachedData->Reset();
}

void DataStorageTotals(const DatabaseEntry& entry, uint32_t* records, uint64_t* bytes) {
  // Reports zero records and zero bytes unless the entry has users and its storage is present.
  const bool open = entry.userCount > 0 && entry.attachedData;
  *records = open ? entry.attachedData->counters().records : 0;
  *bytes = open ? entry.attachedData->counters().bytes : 0;
}

HRESULT KVRFlat::AddDataFile(uint32_t Id, const BStr& FileName, const Variant& FileData) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  // Either the read or the write right is enough here.
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (entry && (entry->status & KVR_FLAG_NOWRITE)) return E_PENDING;
  AttachedData* data = DataOf(entry);
  // With no open storage the call returns S_OK without storing anything.
  if (!data) return S_OK;
  const std::optional<std::string> name = ToAnsi(FileName);
  if (IsByteArray(FileData))
    return name && data->PutFile(*name, BytesOf(FileData)) ? S_OK : com::STG_E_WRITEFAULT;
  return name && data->MakeFolder(*name) ? S_OK : com::E_FAIL;
}

HRESULT KVRFlat::GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(IDA, lock);
  // An unknown IDA returns S_OK and leaves res untouched.
  if (!c) return S_OK;
  if (!HasRights(*c, KVR_ACCESS_READ)) return E_ACCESSDENIED;
  // No E_PENDING here: a creation that stores its sources marks the
  // database unreadable and then reads those very files back to index them.
  AttachedData* data = DataOf(CurrentDatabase(*c));
  const std::optional<std::string> name = ToAnsi(FileName);
  if (!data || !name) return -1;
  return AnswerFile(*data, *name, res);
}

HRESULT KVRFlat::DeleteDataFile(uint32_t Id, const BStr& FileName, uint32_t) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (entry && (entry->status & KVR_FLAG_NOWRITE)) return E_PENDING;
  AttachedData* data = DataOf(entry);
  if (!data) return S_OK;
  const std::optional<std::string> name = ToAnsi(FileName);
  return name && data->DeleteFile(*name) ? S_OK : -1;
}

HRESULT KVRFlat::AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return -1;
  if (!HasAnyRight(*c, KVR_ACCESS_READ | KVR_ACCESS_WRITE)) return E_ACCESSDENIED;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (entry && (entry->status & KVR_FLAG_NOWRITE)) return E_PENDING;
  AttachedData* data = DataOf(entry);
  // A record that is not a byte array returns S_OK without being added, and recNo is left as it
  // was.
  if (!data || !IsByteArray(Record)) return S_OK;
  std::optional<uint32_t> number = data->AddDataRecord(BytesOf(Record));
  if (!number) return -1;
  if (recNo) *recNo = *number;
  return S_OK;
}

HRESULT KVRFlat::GetDataRecord(uint32_t IDA, uint32_t recNo, Variant* vr) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(IDA, lock);
  if (!c) return -1;
  if (!HasRights(*c, KVR_ACCESS_READ)) return E_ACCESSDENIED;
  // Record numbers run on across the connection's databases.
  DatabaseEntry* entry = nullptr;
  AttachedData* data = nullptr;
  // Say the connection's databases hold 5 and 3 records and recNo is 6. Since 6 ≥ 5, recNo becomes
  // 1; then 1 < 3, so record 1 of the second database is read.
  for (uint32_t k = 0; k < c->databaseCount; ++k) {
    DatabaseEntry* e = EntryAt(c->databases[k]);
    AttachedData* d = DataOf(e);
    const uint32_t count = d ? d->counters().records : 0;
    if (recNo < count) {
      entry = e;
      data = d;
      break;
    }
    recNo -= count;
  }
  // A recNo past the total across all databases gives -1.
  if (!data) return -1;
  // The NOREAD check applies only to the database that holds the record.
  if (entry->status & KVR_FLAG_NOREAD) return E_PENDING;
  std::vector<uint8_t> block;
  if (!data->GetDataRecord(recNo, &block)) return -1;
  std::optional<storage::ItemHeader> header = storage::DecodeItemHeader(block);
  if (header && (header->flags & storage::kItemLink)) {
    // A link names a file of the database that holds the record.
    const size_t end = std::min<size_t>(block.size(), header->total);
    std::string name(block.begin() + storage::kItemHeaderSize, block.begin() + end);
    name.resize(std::min(name.find('\0'), name.size()));
    // The Variant starts empty so AnswerFile returns the whole file rather than its length. vr is
    // overwritten only on success.
    Variant emptied;
    const HRESULT hr = AnswerFile(*data, name, &emptied);
    if (vr && hr == S_OK) *vr = std::move(emptied);
    return hr;
  }
  if (vr) *vr = Variant::UI1Array(std::move(block));
  return S_OK;
}

}  // namespace qelix::service
