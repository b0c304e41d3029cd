// Helpers of the tests that drive the real window: waiting on the event
// loop, and screenshots into the build folder (SCREENSHOT_DIR).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

namespace qelix::app::testing {

// Processes events until `done` holds or `ms` pass.
inline bool Until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void Screenshot(QWidget* widget, const std::string& name) {
  std::filesystem::create_directories(SCREENSHOT_DIR);
  widget->grab().save(QString::fromStdString(std::string(SCREENSHOT_DIR) + "/" + name + ".png"));
}

}  // namespace qelix::app::testing
