/*
 * Keeps the enumerations in a function-local static vector, created on first use. A handle maps to
 * an index by subtracting kFirstHandle.
 */
#include "retrieval/api/find_table.h"

#include <vector>

namespace qelix::draxil::find_table {
namespace {

std::vector<std::unique_ptr<Enumeration>>& Slots() {
  static std::vector<std::unique_ptr<Enumeration>> slots;
  return slots;
}

// Handles below kFirstHandle, 0 among them, are rejected before the subtraction, so the index
// never comes from a negative number.
bool IndexOf(int handle, size_t* index) {
  if (handle < kFirstHandle) return false;
  *index = static_cast<size_t>(handle - kFirstHandle);
  return *index < Slots().size();
}

}  // namespace

// The new handle is the last index plus 4096, so the first slot gets 4096.
int Add(std::unique_ptr<Enumeration> enumeration) {
  Slots().push_back(std::move(enumeration));
  return static_cast<int>(Slots().size() - 1) + kFirstHandle;
}

Enumeration* Find(int handle) {
  size_t index;
  return IndexOf(handle, &index) ? Slots()[index].get() : nullptr;
}

bool Remove(int handle) {
  size_t index;
  if (!IndexOf(handle, &index)) return false;
  Slots().erase(Slots().begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace qelix::draxil::find_table
