/*
 * Appends named values on write and returns them on read only in the order they were written,
 * moving a cursor past each match.
 */
#include "gauge/property_store.h"

namespace qelix::gauge {

void PropertyStore::Write(const QString& name, const QVariant& value) {
  entries_.emplace_back(name, value);
}

bool PropertyStore::Read(const QString& name, QVariant* value) {
  if (next_ >= entries_.size() || entries_[next_].first != name) return false;
  *value = entries_[next_].second;
  ++next_;
  return true;
}

}  // namespace qelix::gauge
