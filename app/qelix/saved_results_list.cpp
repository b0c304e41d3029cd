/*
 * Shows the saved-result slots in use as a three-column list: link, query and status. Each row
 * stores its slot index so signals and menu actions report slots rather than row positions.
 * Rebuild fills the rows and sets the geometry; the click and context-menu actions either emit
 * requests for the owner or delete the slot.
 */
#include "app/qelix/saved_results_list.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "app/qelix/saved_results.h"
#include "app/qelix/strings.h"

namespace qelix::app {

namespace {

constexpr int kMinimumRows = 5;
constexpr int kExtraHeight = 20;
// The most characters of a query placed into the request as text.
constexpr int kMaxPlacedQuery = 1250;

}  // namespace

SavedResultsList::SavedResultsList(SavedResults& saved, QWidget* parent) : QTreeWidget(parent), slots_(saved) {
  setObjectName(QStringLiteral("savedResults"));
  setColumnCount(3);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  header()->setStretchLastSection(true);
  // Mouse tracking makes itemEntered fire on hover, so the row under the pointer becomes current
  // without a click.
  connect(this, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) { setCurrentItem(item); });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { emit RefreshRequested(SlotOf(item)); });
}

// Rebuild stores the slot index in column 0's UserRole, because rows skip free slots and their
// positions differ from slot numbers.
int SavedResultsList::SlotOf(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }

void SavedResultsList::Rebuild(const QPoint& at, int width) {
  clear();
  for (int i = 0; i < kSavedSlots; ++i) {
    const SavedSlot& s = slots_.slot(i);
    if (s.empty()) continue;
    auto* row = new QTreeWidgetItem(this, {SlotLink(i), QString::fromStdString(s.query), SlotStatus(s)});
    row->setData(0, Qt::UserRole, i);
    row->setForeground(0, palette().link());
  }
  resizeColumnToContents(0);
  setColumnWidth(1, std::max(120, width / 2));
  // Height follows the highest slot, not the row count: with slots 0 and 7 in use there are 2 rows
  // but room for 8.
  const int rows = std::max(slots_.highest() + 1, kMinimumRows);
  // With no rows to measure, the font height plus 4 pixels stands in for a row.
  const int row_height = topLevelItemCount() > 0 ? rowHeight(indexFromItem(topLevelItem(0))) : fontMetrics().height() + 4;
  setGeometry(at.x(), at.y(), width, rows * row_height + kExtraHeight);
}

void SavedResultsList::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (!item) return;
  const int slot = SlotOf(item);
  QMenu menu(this);
  menu.addAction(Str(kStrPlaceAsText), this, [this, slot] {
    emit PlaceInRequest(QString::fromStdString(slots_.slot(slot).query).left(kMaxPlacedQuery));
    hide();
  });
  menu.addAction(Str(kStrPlaceAsLink), this, [this, slot] {
    emit PlaceInRequest(SlotLink(slot));
    hide();
  });
  menu.addAction(Str(kStrDelete), this, [this, slot, item] {
    // The slot is emptied first, then only this row is removed; the list is not rebuilt.
    slots_.Delete(slot);
    delete item;
  });
  menu.exec(event->globalPos());
}

}  // namespace qelix::app
