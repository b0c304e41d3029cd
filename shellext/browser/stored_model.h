// The rows of the browser view: the databases of the catalogue, or the
// folders and files of one stored folder, with the three columns "Имя",
// "Размер" and "Тип".
//
// Sorting: a header click on the sorted column reverses the direction,
// on another column sorts ascending. Ascending puts folders before files
// (descending after them); "Размер" compares sizes, "Тип" type names
// ignoring case, and equal values, like "Имя", compare the names ignoring
// case.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

namespace qelix::fendrel {

// The size column's text: "%d Кб" (whole kilobytes) from 1024 bytes on,
// "%.1f Кб" below.
QString SizeText(uint64_t bytes);

struct BrowserRow {
  QString name;
  bool folder = false;  // a database or a folder
  uint64_t size = 0;
  QString type;
  QIcon icon;
};

class StoredModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName = 0, kSize = 1, kType = 2 };
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces the rows and sorts them by name, ascending.
  void SetRows(std::vector<BrowserRow> rows);
  const BrowserRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
  int sorted_column() const { return sorted_column_; }
  Qt::SortOrder sorted_order() const { return sorted_order_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  std::vector<BrowserRow> rows_;
  int sorted_column_ = kName;
  Qt::SortOrder sorted_order_ = Qt::AscendingOrder;
};

}  // namespace qelix::fendrel
