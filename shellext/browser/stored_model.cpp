/*
 * The flat table behind the browser view. SetRows swaps in a whole new list with a model reset and
 * then sorts it by name. sort reorders rows_ in place between the layout signals, so attached
 * views remap their indexes. data maps the three columns to the name, the size text or the type,
 * and puts the icon only on the name column.
 */
#include "shellext/browser/stored_model.h"

#include <algorithm>

namespace qelix::fendrel {

QString SizeText(uint64_t bytes) {
  // Whole kilobytes truncate: 3000 bytes give 3000/1024 = 2, shown as "2 Кб".
  if (bytes >= 1024) return QString::asprintf("%llu Кб", static_cast<unsigned long long>(bytes / 1024));
  // Below 1024 there is one decimal: 500 bytes give 0.488..., printed "0.5 Кб".
  return QString::asprintf("%.1f Кб", static_cast<double>(bytes) / 1024);
}

void StoredModel::SetRows(std::vector<BrowserRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  // This also resets sorted_column_ and sorted_order_ to name ascending, whatever the header
  // showed before.
  sort(kName, Qt::AscendingOrder);
}

int StoredModel::rowCount(const QModelIndex& parent) const {
  // Child indexes have no rows or columns, which keeps the model a flat table inside the tree
  // view.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StoredModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant StoredModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const BrowserRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kName) return row.name;
      // Folders and databases get an empty size cell, whatever size holds.
      if (index.column() == kSize) return row.folder ? QString() : SizeText(row.size);
      return row.type;
    case Qt::DecorationRole:
      return index.column() == kName ? QVariant(row.icon) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

QVariant StoredModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // A first click on a column sorts it ascending.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case kName: return QStringLiteral("Имя");
    case kSize: return QStringLiteral("Размер");
    case kType: return QStringLiteral("Тип");
    default: return {};
  }
}

void StoredModel::sort(int column, Qt::SortOrder order) {
  sorted_column_ = column;
  sorted_order_ = order;
  auto ascending = [column](const BrowserRow& a, const BrowserRow& b) {
    // The folder flag decides first: a sorts before b only when a is the folder.
    if (a.folder != b.folder) return a.folder;
    if (column == kSize && a.size != b.size) return a.size < b.size;
    if (column == kType) {
      const int c = a.type.compare(b.type, Qt::CaseInsensitive);
      if (c != 0) return c < 0;
    }
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  };
  emit layoutAboutToBeChanged();
  if (order == Qt::AscendingOrder) {
    std::stable_sort(rows_.begin(), rows_.end(), ascending);
  } else {
    // Descending swaps the arguments, so the folder order reverses as well and folders end last;
    // stable_sort keeps fully equal rows in their earlier order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const BrowserRow& a, const BrowserRow& b) { return ascending(b, a); });
  }
  emit layoutChanged();
}

}  // namespace qelix::fendrel
