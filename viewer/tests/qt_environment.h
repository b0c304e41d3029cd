// The Qt application of a test binary that shows windows: made once on
// the main thread before the first test, drawing off the screen unless the
// test is given a display (QT_QPA_PLATFORM set already).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qelix::viewer::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The browser will not run as root with its sandbox.
    if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "viewer_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Every test file that includes this shares the one application.
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Where the tests leave pictures of what they showed (under the build
// folder), made when missing.
inline std::filesystem::path ScreenshotFolder() {
  const std::filesystem::path folder = std::filesystem::path(SCREENSHOT_FOLDER);
  std::filesystem::create_directories(folder);
  return folder;
}

// A picture of `widget` saved as NAME.png in the screenshot folder.
inline QImage Screenshot(QWidget& widget, const std::string& name) {
  QImage image = widget.grab().toImage();
  image.save(QString::fromStdString((ScreenshotFolder() / (name + ".png")).string()));
  return image;
}

}  // namespace qelix::viewer::testing
