// "Database information": name, sources, counts, sizes, creation time and
// last update of the open database; "by type" lists the documents per type
// and the button beside "Path" opens the folder the path names.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "app/qelix/doc_types.h"
#include "app/qelix/session.h"

class QTreeWidget;

namespace qelix::app {

// The information lines in order; each label's object name is its key.
inline constexpr const char* kInfoLines[] = {"name",  "path",     "documents", "pages",    "documents_size",
                                             "pictures", "pictures_size", "index_size", "creation_time",
                                             "last_update"};

// "%02d.%02d.%02d %02d:%02d" (day, month, year, hour, minute) of a 64-bit
// file time in local time; empty for 0.
QString LastUpdateText(uint64_t file_time);
// The seconds of "CrTime" + "AsTime" + "VcTime" milliseconds: "%.1f sec".
QString CreationTimeText(const CatalogueRow& row);

class DatabaseInfoDialog : public QDialog {
  Q_OBJECT
 public:
  DatabaseInfoDialog(const CatalogueRow& row, const DocTypes& types, QWidget* parent = nullptr);
  // The text of the line `key` (one of kInfoLines).
  QString Line(const char* key) const;
  // Builds the "by type" list (shown by the button at the pointer).
  QDialog* MakeByTypeList();

 private:
  const CatalogueRow row_;
  const DocTypes& types_;
};

}  // namespace qelix::app
