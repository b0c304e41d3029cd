// The progress dialog on the offscreen platform: the worker's messages
// (posted from another thread) update the fields, the picture and the
// gauge; the end message shows the outcome and closes the dialog; Stop
// reaches the stop handler; the close box and Escape are ignored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "creator/dialog/bitmaps.h"
#include "creator/dialog/dialog_window.h"
#include "creator/dialog/progress_dialog.h"
#include "gauge/gauge_ctrl.h"

namespace qelix::creator::dialog {
namespace {

class ProgressDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "creator_dialog_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: destroying it among the exit handlers
    // runs after Qt's own statics are gone and crashes.
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
  void SetUp() override { dialog_.show(); }
  static void Pump() { QCoreApplication::processEvents(); }

  CProgressDialog dialog_;
  DialogWindow window_{dialog_};
};

TEST_F(ProgressDialogTest, WorkerMessagesUpdateFieldsPictureAndGauge) {
  EXPECT_EQ(dialog_.Gauge().Max(), 1000);
  EXPECT_EQ(dialog_.Gauge().Pos(), 0);
  std::thread worker([&] {
    window_.Operation("Creating database  (3 documents)...");
    window_.File("/data/docs/report.doc");
    window_.Bitmap(135);
    window_.Gauge(370);
  });
  worker.join();
  // Nothing reaches the dialog until its own thread handles the events.
  EXPECT_TRUE(dialog_.OperationText().isEmpty());
  Pump();
  EXPECT_EQ(dialog_.OperationText(), "Creating database  (3 documents)...");
  EXPECT_EQ(dialog_.FileText(), "/data/docs/report.doc");
  EXPECT_EQ(dialog_.BitmapNumber(), 135);
  EXPECT_EQ(dialog_.Gauge().Pos(), 370);

  // An absent text leaves the field; a picture number out of range is ignored.
  QCoreApplication::postEvent(&dialog_, new CreatorMessage(kSetFile, std::nullopt));
  QCoreApplication::postEvent(&dialog_, new CreatorMessage(kShowBitmap, 2));
  Pump();
  EXPECT_EQ(dialog_.FileText(), "/data/docs/report.doc");
  EXPECT_EQ(dialog_.BitmapNumber(), 135);

  const QImage shot = dialog_.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  shot.save("/tmp/creator_progress_dialog.png");
}

TEST_F(ProgressDialogTest, SuccessfulEndShowsTheOutcomeAndCloses) {
  window_.Operation("Deflating index...");
  window_.File("x");
  window_.Gauge(400);
  window_.End(true);
  Pump();
  EXPECT_TRUE(dialog_.Ended());
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.windowTitle(), "Successfuly crerated!");
  EXPECT_EQ(dialog_.StopButtonText(), "Ok");
  EXPECT_EQ(dialog_.OperationText(), "Finished");
  EXPECT_TRUE(dialog_.FileText().isEmpty());
  EXPECT_EQ(dialog_.Gauge().Pos(), 1000);
}

TEST_F(ProgressDialogTest, CancelledEndClosesWithoutTheSuccessTitle) {
  window_.Operation("Creating index...");
  window_.Gauge(250);
  window_.End(false);
  Pump();
  EXPECT_TRUE(dialog_.Ended());
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.windowTitle(), "Creating database");
  EXPECT_EQ(dialog_.StopButtonText(), "Stop!");
  EXPECT_EQ(dialog_.OperationText(), "Creating index...");
  EXPECT_EQ(dialog_.Gauge().Pos(), 250);
}

TEST_F(ProgressDialogTest, StopCallsTheHandlerAndCloseBoxAndKeysAreIgnored) {
  std::atomic<bool> cancel{false};
  dialog_.SetStopHandler([&] { cancel = true; });
  auto* stop = dialog_.findChild<QPushButton*>();
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->text(), "Stop!");
  stop->click();
  EXPECT_TRUE(cancel.load());

  EXPECT_FALSE(dialog_.close());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog_, &escape);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog_, &enter);
  Pump();
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_FALSE(dialog_.Ended());
}

TEST_F(ProgressDialogTest, QuestionsFromTheWorkerAreAnsweredOnTheDialogThread) {
  std::thread::id box_thread;
  QString asked;
  dialog_.SetMessageBox([&](const QString& title, const QString& text, bool ok_cancel) {
    box_thread = std::this_thread::get_id();
    asked = title + "|" + text;
    return ok_cancel;
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = window_.AskOkCancel("Not enough free spcace") ? 1 : 0; });
  while (answer < 0) Pump();
  worker.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(box_thread, std::this_thread::get_id());
  EXPECT_EQ(asked, "KVR Error|Not enough free spcace");

  // Once the program is closing, the worker no longer waits for anyone.
  window_.Close();
  EXPECT_FALSE(window_.AskOkCancel("late question"));
}

TEST_F(ProgressDialogTest, EveryBitmapNumberHasItsOwnPicture) {
  std::vector<QImage> images;
  for (int n = kFirstBitmap; n <= kLastBitmap; ++n) {
    const QPixmap pixmap = CreatorBitmap(n);
    ASSERT_FALSE(pixmap.isNull()) << n;
    images.push_back(pixmap.toImage());
  }
  for (size_t a = 0; a < images.size(); ++a)
    for (size_t b = a + 1; b < images.size(); ++b) EXPECT_NE(images[a], images[b]) << a << " " << b;
  EXPECT_TRUE(CreatorBitmap(kFirstBitmap - 1).isNull());
  EXPECT_TRUE(CreatorBitmap(kLastBitmap + 1).isNull());
}

}  // namespace
}  // namespace qelix::creator::dialog
