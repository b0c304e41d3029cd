// DialogWindow: the progress dialog as the DocBaseCreator object and its
// worker see it. Reports become CreatorMessage events posted to the
// dialog; message boxes run on the dialog's thread while the worker waits
// for the answer. Once Close() was called (the program is ending) nothing
// reaches the dialog any more and questions are answered Cancel.
#pragma once

#include <QPointer>
#include <atomic>
#include <string>

#include "creator/dialog/progress_dialog.h"
#include "creator/doc_base_creator.h"

namespace qelix::creator::dialog {

class DialogWindow final : public CreatorWindow, public CreationProgress {
 public:
  explicit DialogWindow(CProgressDialog& dialog) : dialog_(&dialog) {}

  void SetVisible(bool visible) override;
  void SetCaption(const std::string& caption) override;
  void Activate() override;
  CreationProgress& Progress() override { return *this; }

  void Operation(const std::string& text) override;
  void File(const std::string& text) override;
  void Gauge(int pos) override;
  void Bitmap(int number) override;
  void Error(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void End(bool success) override;

  void Close() { closing_ = true; }

 private:
  void Post(CreatorMessage* message);
  bool Ask(const std::string& text, bool ok_cancel);

  QPointer<CProgressDialog> dialog_;
  std::atomic<bool> closing_{false};
};

}  // namespace qelix::creator::dialog
