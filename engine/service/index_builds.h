// The vocabulary and index builds of methods_index.cpp, as the engine's
// shutdown sees them. Called with the engine lock held.
#pragma once

#include "engine/service/engine_state.h"

namespace qelix::service {

// Asks every running vocabulary or index build to stop (as
// TerminateOperation does) and waits, with `lock` released, until all have
// ended; answers with `lock` held again and no build running.
void StopBuilds(EngineLock& lock);

}  // namespace qelix::service
