// Search and result methods; they answer E_NOTIMPL until query execution and result sets land.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::Find(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::FindByText(uint32_t, const BStr&, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::NumberOfFound(uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetFoundRecordIndex(uint32_t, uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ActiveSearcher(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetFoundRecordPagesFound(uint32_t, uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetFoundRecordPage(uint32_t, uint32_t, uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::SaveResult(uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::RestoreResult(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::CombineResults(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetResultDWORD(uint32_t, uint32_t, uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ClearResult(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetFoundContentsPage(uint32_t, uint32_t, std::string*, uint32_t*, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetFoundPages(uint32_t, Variant*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetPageRecNo(uint32_t, uint32_t, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetPagesRecNos(uint32_t, Variant*) { return com::E_NOTIMPL; }

}  // namespace qelix::service
