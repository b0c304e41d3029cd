// Index build method; it answers E_NOTIMPL until the index file lands.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::BuildSearcher(uint32_t, uint32_t) { return com::E_NOTIMPL; }

// Without the index module no database has an index to close.
void OnDatabaseClosing(DatabaseEntry&) {}

}  // namespace qelix::service
