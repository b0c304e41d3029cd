// Record, page and database-file methods; they answer E_NOTIMPL until the record storage lands.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::NumberOfRecords(uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::WriteRecordAsText(uint32_t, const BStr&) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ReadRecordAsText(uint32_t, uint32_t, std::string*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ChangeRecordAsText(uint32_t, uint32_t, BStr*, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ReadRecord(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::WriteRecord(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ChangeRecord(uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::DeleteRecord(uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ClearDataBase(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::OptimizeDataBase(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::InsertRecordAsText(uint32_t, uint32_t, const BStr&) { return com::E_NOTIMPL; }
HRESULT KVRFlat::InsertRecord(uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SaveDataBase(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetObjectName(uint32_t, std::string*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SetObjectName(uint32_t, const BStr&) { return com::E_NOTIMPL; }
HRESULT KVRFlat::AddMember(uint32_t, const BStr&, const Variant*, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SearchMember(uint32_t, const BStr&, Variant*, int32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::Create(uint32_t, const BStr&, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::Free(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SetMember(uint32_t, const BStr&, const Variant*, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::AddContents(uint32_t, const BStr&, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SetContents(uint32_t, const BStr&, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetContentsPage(uint32_t, uint32_t*, std::string*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetPageCount(uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetPageStatus(uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ReadPage(uint32_t, uint32_t, std::string*) { return com::E_NOTIMPL; }

// Does nothing, as it always has; kept for the interface's slot order.
HRESULT KVRFlat::GetDocFileContents(uint32_t, Variant*) { return 50; }

}  // namespace qelix::service
