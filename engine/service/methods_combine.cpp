// Combining databases; it answers E_NOTIMPL until the combine operation lands.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::CombineDataBases(uint32_t, uint32_t, uint32_t, uint32_t) { return com::E_NOTIMPL; }

}  // namespace qelix::service
