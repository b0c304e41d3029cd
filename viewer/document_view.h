// DocumentView: what the frame window asks of each of its views.
#pragma once

class QPrinter;
class QWidget;

namespace qelix::viewer {

class DocumentView {
 public:
  virtual ~DocumentView() = default;
  virtual QWidget* Widget() = 0;
  // Puts the selection (or, where a view has no selection, the current
  // page's text or the picture) on the clipboard.
  virtual void Copy() = 0;
  // Selects everything; false when the view has nothing to select.
  virtual bool SelectAll() { return false; }
  virtual void Print(QPrinter* printer) = 0;
  // Drops the document shown.
  virtual void Clear() = 0;
};

}  // namespace qelix::viewer
