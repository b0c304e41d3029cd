/*
 * Routes the window's message boxes into the creator log file; each OK/Cancel question is logged
 * and answered Cancel.
 */
#include "creator/log_window.h"

#include "creator/creator_log.h"

namespace qelix::creator {

void LogWindow::Error(const std::string& text) { AppendLog(log_path_, text + "\n"); }

bool LogWindow::AskOkCancel(const std::string& text) {
  AppendLog(log_path_, text + "\n");
  return false;
}

}  // namespace qelix::creator
