/*
 * Shows creation progress on stderr. Operation, File and Gauge store their value. On a terminal,
 * Redraw rewrites a single status line in place; elsewhere only operation texts and messages are
 * printed, one per line.
 */
#include "creator/terminal_progress.h"

#include <cstdio>

namespace qelix::creator {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kFileWidth = 40;

}  // namespace

void TerminalProgress::Operation(const std::string& text) {
  operation_ = text;
  if (terminal_) {
    Redraw();
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void TerminalProgress::File(const std::string& text) {
  file_ = text;
  if (terminal_) Redraw();
}

void TerminalProgress::Gauge(int pos) {
  // An unchanged position causes no redraw, so repeated gauge calls with the same value cost
  // nothing.
  if (pos == pos_) return;
  pos_ = pos;
  if (terminal_) Redraw();
}

void TerminalProgress::Error(const std::string& text) {
  // On a terminal the leading newline ends the status line first, so the message does not
  // overwrite it.
  std::fprintf(stderr, "%s%s\n", terminal_ ? "\n" : "", text.c_str());
}

bool TerminalProgress::AskOkCancel(const std::string& text) {
  Error(text);
  return false;
}

void TerminalProgress::End(bool success) {
  if (terminal_) {
    if (success) {
      // The gauge runs from 0 to 1000; a success forces the full bar and clears the file text.
      pos_ = 1000;
      operation_ = "Finished";
      file_.clear();
    }
    Redraw();
    std::fputc('\n', stderr);
  }
  std::fprintf(stderr, "%s\n", success ? "Successfuly crerated!" : "Stopped.");
}

void TerminalProgress::Redraw() {
  // pos_ 500 fills 500*30/1000 = 15 cells with '#', pads the other 15 with '-', and shows 50%.
  const int filled = pos_ * kBarWidth / 1000;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '-');
  // Show the end of a long path, where the file name is.
  std::string file = file_;
  // A 60-character path keeps its last 37 characters behind "...", 40 in all.
  if (file.size() > kFileWidth) file = "..." + file.substr(file.size() - kFileWidth + 3);
  // "\r" returns to the line start and "\033[K" erases the rest, so a shorter line leaves no trace
  // of the longer one.
  std::fprintf(stderr, "\r\033[K[%s] %3d%% %s %s", bar.c_str(), pos_ / 10, operation_.c_str(),
               file.c_str());
  std::fflush(stderr);
}

}  // namespace qelix::creator
