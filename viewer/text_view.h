// CTextView: a document's plain text under a line that says why the
// document itself is not shown (a Word document without LibreOffice).
// It emits painted() after its text has been painted.
#pragma once

#include <QWidget>

#include "viewer/document_view.h"

class QLabel;
class QPlainTextEdit;

namespace qelix::viewer {

class CTextView final : public QWidget, public DocumentView {
  Q_OBJECT

 public:
  explicit CTextView(QWidget* parent = nullptr);

  void SetText(const QString& notice, const QString& text);
  QString notice() const;
  QString text() const;

  QWidget* Widget() override { return this; }
  void Copy() override;
  bool SelectAll() override;
  void Print(QPrinter* printer) override;
  void Clear() override;

 signals:
  void painted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* notice_;
  QPlainTextEdit* text_;
};

}  // namespace qelix::viewer
