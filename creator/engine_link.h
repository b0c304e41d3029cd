// How the creator's programs reach the engine: the one place that decides
// between the in-process engine and the engine host.
#pragma once

#include "common/com/result.h"
#include "creator/creation.h"

namespace qelix::creator {

// Makes the engine available to this process (starts the in-process engine).
com::HRESULT StartEngineLink();
void StopEngineLink();

// Creates a KVRFlat object.
com::HRESULT CreateEngine(std::shared_ptr<IKVRFlat>* engine);

}  // namespace qelix::creator
