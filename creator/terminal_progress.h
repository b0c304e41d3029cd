// TerminalProgress: the command-line face of a creation. On a terminal it
// keeps one status line with a bar, the percentage, the operation and the
// file; otherwise it prints each operation on a line of its own. Messages
// go to stderr; OK/Cancel questions are answered Cancel, since no one may
// be there to answer.
#pragma once

#include <string>

#include "creator/creation.h"

namespace qelix::creator {

class TerminalProgress : public CreationProgress {
 public:
  explicit TerminalProgress(bool terminal) : terminal_(terminal) {}

  void Operation(const std::string& text) override;
  void File(const std::string& text) override;
  void Gauge(int pos) override;
  void Bitmap(int) override {}
  void Error(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void End(bool success) override;

 private:
  void Redraw();

  bool terminal_;
  std::string operation_, file_;
  int pos_ = 0;
};

}  // namespace qelix::creator
