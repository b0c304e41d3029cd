// Points where the engine frame calls into the modules of indexing,
// vocabularies and attached data. Each is defined in the methods file of
// its module (methods_*.cpp); all are called with the engine lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/service/engine_state.h"

namespace qelix::service {

// Start-up: load the global vocabularies (methods_vocab.cpp).
void LoadGlobalVocabularies();
// TerminateOperation 3: unload them (methods_vocab.cpp).
void UnloadGlobalVocabularies();
// The member-field names of a database, each followed by "\n"; nullopt
// when it has no field table (methods_vocab.cpp).
std::optional<std::string> FieldNamesList(const DatabaseEntry& entry);

// Before a database's files close: close its index (methods_index.cpp).
void OnDatabaseClosing(DatabaseEntry& entry);

// The attached data storage follows the database's files: opened after
// they open (a failure is only logged), closed after they close, emptied
// of its data records when the database is cleared (methods_data.cpp).
void OpenAttachedData(DatabaseEntry& entry);
void CloseAttachedData(DatabaseEntry& entry);
void ResetAttachedData(DatabaseEntry& entry);

// Number and total bytes of the data records of a database's attached
// data storage (methods_data.cpp).
void DataStorageTotals(const DatabaseEntry& entry, uint32_t* records, uint64_t* bytes);

}  // namespace qelix::service
