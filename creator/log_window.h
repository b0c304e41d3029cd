// LogWindow: the creator's window when there is no screen to show one.
// Nothing is drawn; messages that would go to a message box are appended
// to the creator's log instead, and OK/Cancel questions are answered
// Cancel, since no one is there to answer. The caller still learns the end
// of the operation from its notify window.
#pragma once

#include <string>

#include "creator/doc_base_creator.h"

namespace qelix::creator {

class LogWindow final : public CreatorWindow, public CreationProgress {
 public:
  explicit LogWindow(std::string log_path) : log_path_(std::move(log_path)) {}

  void SetVisible(bool) override {}
  void SetCaption(const std::string&) override {}
  void Activate() override {}
  CreationProgress& Progress() override { return *this; }

  void Operation(const std::string&) override {}
  void File(const std::string&) override {}
  void Gauge(int) override {}
  void Bitmap(int) override {}
  void Error(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void End(bool) override {}

 private:
  const std::string log_path_;
};

}  // namespace qelix::creator
