// Attached data storage methods; they answer E_NOTIMPL until the data storage lands.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::AddDataRecord(uint32_t, const Variant&, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetDataRecord(uint32_t, uint32_t, Variant*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::AddDataFile(uint32_t, const BStr&, const Variant&) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetDataFile(uint32_t, const BStr&, Variant*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::DeleteDataFile(uint32_t, const BStr&, uint32_t) { return com::E_NOTIMPL; }

// No data storage module yet, so no database has data records to count.
void DataStorageTotals(const DatabaseEntry&, uint32_t* records, uint64_t* bytes) {
  *records = 0;
  *bytes = 0;
}

}  // namespace qelix::service
