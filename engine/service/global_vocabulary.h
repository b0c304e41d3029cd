// The engine's global vocabulary: loaded from the first value of
// HKEY_LOCAL_MACHINE "Software\KVR\Vocabs", attached to the databases of
// the catalogue, unloaded on request, and the contents codec that encodes
// and decodes record contents through it. Every function expects the
// engine lock to be held.
#pragma once

#include <memory>

#include "engine/service/engine_state.h"

namespace qelix::vocab {
class Vocabulary;
}

namespace qelix::service {

// Start-up: installs the contents codec and loads the vocabulary.
void LoadGlobalVocabularies();
// Loads the vocabulary unless it holds words, attaching it to every
// catalogue database once loaded; false when none can be loaded.
bool EnsureGlobalVocabulary();
// TerminateOperation kUnloadVocabularies: drops it from the engine and
// from every database.
void UnloadGlobalVocabularies();
// The vocabulary, loaded when it is not; null when none can be loaded.
std::shared_ptr<const vocab::Vocabulary> CurrentGlobalVocabulary();
// On: the database gets the vocabulary, loading it first when needed;
// false when there is none. Off: the database gets none.
bool AttachVocabulary(DatabaseEntry& entry, bool on);

}  // namespace qelix::service
