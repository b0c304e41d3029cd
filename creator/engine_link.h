// How the creator's programs reach the engine: through the engine host,
// the local server registered for KVRFlat, which the component layer
// starts when none runs.
#pragma once

#include "common/com/result.h"
#include "creator/creation.h"

namespace qelix::creator {

// Routes creations of KVRFlat to the engine host. REGDB_E_CLASSNOTREG when
// no host program is registered.
com::HRESULT StartEngineLink();
void StopEngineLink();

// Creates a KVRFlat object in the engine host.
com::HRESULT CreateEngine(std::shared_ptr<IKVRFlat>* engine);

}  // namespace qelix::creator
