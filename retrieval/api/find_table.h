// The process-wide find-handle table.
//
// A handle is a slot index plus 4096. Opening appends a slot; closing
// removes the slot and moves every later slot down by one, so the handles
// of enumerations opened later change: callers close enumerations in the
// reverse order of opening. The table is not locked (one caller thread at
// a time).
#pragma once

#include <memory>

#include "retrieval/api/enumeration.h"

namespace qelix::draxil::find_table {

int Add(std::unique_ptr<Enumeration> enumeration);
// Null for a handle below 4096 or beyond the table.
Enumeration* Find(int handle);
// False for an unknown handle.
bool Remove(int handle);

}  // namespace qelix::draxil::find_table
