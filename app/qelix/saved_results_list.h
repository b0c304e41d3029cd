// The drop-down list of saved results under the search bar: one row per
// slot in use (its link "#A", its query and its status text). The row
// under the mouse is selected; a click asks for that slot to be run
// again; the context menu places the query or the link into the request,
// or deletes the slot.
#pragma once

#include <QTreeWidget>

namespace qelix::app {

class SavedResults;

class SavedResultsList : public QTreeWidget {
  Q_OBJECT

 public:
  SavedResultsList(SavedResults& saved, QWidget* parent);

  // Refills the rows and sizes the list: the rows up to the highest slot
  // in use (at least 5) and 20 pixels, `width` wide, with its top left
  // corner at `at` of the parent.
  void Rebuild(const QPoint& at, int width);
  // The slot of a row.
  static int SlotOf(const QTreeWidgetItem* item);

 signals:
  void RefreshRequested(int slot);
  void PlaceInRequest(const QString& text);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  SavedResults& slots_;
};

}  // namespace qelix::app
