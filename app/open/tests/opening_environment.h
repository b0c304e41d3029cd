// What the tests of document opening share for a whole suite: a private X
// display with this process's Qt application on it (platform xcb, so a
// viewer's window can be placed in ours), and the database of stored
// documents with vistrel registered in the private home. The test target
// names the programs (TORVANED_PATH, CREATOR_PATH, QELIX_INSTALL_PATH,
// DRAXIL_FOLDER, GLOBAL_VOCABULARY, VISTREL_PATH).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "viewer/tests/stored_documents.h"
#include "viewer/tests/xvfb_display.h"

namespace qelix::app::testing {

class OpeningEnvironment {
 public:
  // `name`: the program name for Qt; everything lies under /tmp/PREFIX.PID.
  OpeningEnvironment(const char* name, const std::string& prefix) {
    if (!std::filesystem::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary is not built (target vocab_data)";
      return;
    }
    display_ = std::make_unique<viewer::testing::XvfbDisplay>();
    if (!display_->ok()) {
      skip_ = "Xvfb cannot be started";
      return;
    }
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    static int argc = 1;
    static std::string program;
    program = name;
    static char* argv[] = {program.data(), nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    documents_ = std::make_unique<viewer::testing::StoredDocuments>(
        std::filesystem::path("/tmp") / (prefix + "." + std::to_string(getpid())),
        viewer::testing::Programs{TORVANED_PATH, CREATOR_PATH, QELIX_INSTALL_PATH, DRAXIL_FOLDER,
                                  GLOBAL_VOCABULARY, VISTREL_PATH});
    documents_->Build(&error_);
  }
  ~OpeningEnvironment() {
    for (int pid : viewer::testing::ProcessesOf(VISTREL_PATH)) kill(pid, SIGTERM);
    documents_.reset();
    app_.reset();
  }

  // Why the suite is skipped (nothing to test with); empty otherwise.
  const std::string& skip() const { return skip_; }
  // What failed while the database was made; empty when it is ready.
  const std::string& error() const { return error_; }
  const viewer::testing::XvfbDisplay& display() const { return *display_; }
  viewer::testing::StoredDocuments& documents() { return *documents_; }

 private:
  std::string skip_, error_;
  std::unique_ptr<viewer::testing::XvfbDisplay> display_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<viewer::testing::StoredDocuments> documents_;
};

}  // namespace qelix::app::testing
