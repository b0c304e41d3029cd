// Opening a database's index (".ss") into DatabaseEntry::index, and
// clearing it. Every function expects the engine lock to be held.
#pragma once

#include "engine/service/engine_state.h"

namespace qelix::service {

// open = 1: opens the database's index unless it is open (attaching the
// global vocabulary first) and answers 1, or 0 when the file cannot be
// opened; open = 0: closes it and answers 0.
int OpenIndex(DatabaseEntry& entry, int open);
// ClearDataBase, before the files are emptied: closes the index and
// deletes the runs waiting for an index pass, so that nothing of the old
// contents can be searched or indexed again.
void ClearIndex(DatabaseEntry& entry);

}  // namespace qelix::service
