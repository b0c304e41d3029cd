// PropertyStore: the ordered list of named values a container keeps for a
// control's persisted properties. Writing appends; reading walks the list in
// the order it was written, so a reader must ask in the writer's order.
#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace qelix::gauge {

class PropertyStore {
 public:
  void Write(const QString& name, const QVariant& value);
  // Reads the next entry if it carries this name; otherwise leaves the
  // cursor where it is and returns false.
  bool Read(const QString& name, QVariant* value);

  const std::vector<std::pair<QString, QVariant>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<QString, QVariant>> entries_;
  size_t next_ = 0;
};

}  // namespace qelix::gauge
