// Engine numbers: the per-database numbers of GetDWValue and the helpers
// of the named values.
// Called with the engine lock held.
#pragma once

#include <cstdint>
#include <optional>

#include "common/com/variant.h"
#include "engine/service/engine_state.h"
#include "engine/storage/record_object.h"

namespace qelix::service {

// Number and total bytes of the data records of a database's attached
// data storage; 0 and 0 while the database is closed.
void DataStorageTotals(const DatabaseEntry& entry, uint32_t* records, uint64_t* bytes);

// The per-database form of GetDWValue code `code` (0 for unknown codes).
uint32_t DatabaseNumber(DatabaseEntry& entry, uint32_t code);

// "DD.MM.YYYY hh:mm" as a file time (no time-zone change); 0 when the text
// does not hold a valid date.
uint64_t FileTimeFromLastModTime(const std::string& text);

// The first 32-bit word of a variant's data, as the SETVALUE log line shows it.
uint32_t FirstDataWord(const com::Variant& value);

}  // namespace qelix::service
