// The frame and its document in this process, against the real engine
// host and its document server: each stored document in its view at the
// page asked for, refusals, Word documents with and without LibreOffice,
// stale tokens in the browser, and links that navigate or start a viewer
// of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <filesystem>
#include <fstream>

#include "common/text/text.h"
#include "engine/base/tick.h"
#include "viewer/core/document_token.h"
#include "viewer/core/http_fetch.h"
#include "viewer/core/office_convert.h"
#include "viewer/core/temp_folder.h"
#include "viewer/html_view.h"
#include "viewer/main_frame.h"
#include "viewer/paged_view.h"
#include "viewer/picture_view.h"
#include "viewer/tests/qt_environment.h"
#include "viewer/tests/sample_documents.h"
#include "viewer/tests/stored_documents.h"
#include "viewer/text_view.h"
#include "viewer/viewer_launcher.h"
#include "viewer/vistrel_doc.h"

namespace qelix::viewer {
namespace {

namespace fs = std::filesystem;

class DocumentTest : public ::testing::Test {
 protected:
  // Builds the stored documents once per suite, in a folder named by process id. A missing
  // vocabulary turns every test into a skip. A failed build leaves its message in setup_error_,
  // and each test's SetUp reports it.
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary is not built (target vocab_data)";
      return;
    }
    documents_ = new testing::StoredDocuments(
        fs::path("/tmp") / ("qxviewdoc." + std::to_string(getpid())),
        {TORVANED_PATH, CREATOR_PATH, QELIX_INSTALL_PATH, DRAXIL_FOLDER, GLOBAL_VOCABULARY,
         VISTREL_PATH});
    if (!documents_->Build(&setup_error_)) return;
  }
  static void TearDownTestSuite() {
    delete documents_;
    documents_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    frame_ = std::make_unique<CMainFrame>();
    // A fixed size keeps the screenshots of different runs alike.
    frame_->resize(800, 600);
    doc_ = std::make_unique<CVistrelDoc>(*frame_, temp_);
  }
  void TearDown() override {
    // doc_ holds frame_ by reference, so it must go first.
    doc_.reset();
    frame_.reset();
  }

  // Opens `location` and waits for the answer.
  bool Open(const std::string& location) {
    bool answered = false, shown = false;
    doc_->Open(QString::fromStdString(location), [&](bool ok) {
      answered = true;
      shown = ok;
    });
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a function returning void. The 60 s
    // allows for slow conversions.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 60000)) << location;
    QTest::qWait(100);  // let the paint that answered reach the screen
    return shown;
  }

  static testing::StoredDocuments* documents_;
  static std::string skip_;
  static std::string setup_error_;
  TempFolder temp_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CVistrelDoc> doc_;
};

testing::StoredDocuments* DocumentTest::documents_ = nullptr;
std::string DocumentTest::skip_;
std::string DocumentTest::setup_error_;

TEST_F(DocumentTest, PagedDocumentsOpenAtThePageAsked) {
  struct Case {
    const char* name;
    int page;       // as the search application gives it
    int shown;      // the page index shown
  };
  // The page comes as the search application gives it and the view counts from 0: 3 shows index 2,
  // 0 stays 0, and 99 is clamped to the last index, 4.
  const Case cases[] = {{"book.pdf", 3, 2}, {"book.pdf", 0, 0}, {"book.pdf", 99, 4},
                        {"book.djvu", 2, 1}, {"book.djvu", 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "#" + std::to_string(c.page));
    ASSERT_TRUE(Open(documents_->Url(c.name, c.page)));
    ASSERT_EQ(frame_->current(), frame_->PagedView());
    EXPECT_EQ(frame_->PagedView()->currentPage(), c.shown);
    const QImage shot = testing::Screenshot(
        *frame_, std::string("document_") + c.name + "_page" + std::to_string(c.page));
    // The colour at the middle of the screenshot must be near the colour testing::PageColor gives
    // for the expected page index.
    EXPECT_TRUE(testing::Near(testing::MiddleColor(shot), testing::PageColor(c.shown)))
        << testing::MiddleColor(shot).name().toStdString();
  }
}

TEST_F(DocumentTest, PagesTextAndPicturesInTheirViews) {
  ASSERT_TRUE(Open(documents_->Url("page.htm")));
  EXPECT_EQ(frame_->current(), frame_->HtmlView());
  QTest::qWait(300);
  testing::Screenshot(*frame_, "document_page_htm");
  // The picture on the page came from the server too.
  bool loaded = false;
  frame_->HtmlView()->page()->runJavaScript(
      "document.getElementById('pic').naturalWidth", [&](const QVariant& width) {
        loaded = width.toInt() > 0;
      });
  EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));

  ASSERT_TRUE(Open(documents_->Url("notes.txt")));
  EXPECT_EQ(frame_->current(), frame_->HtmlView());
  QTest::qWait(300);
  testing::Screenshot(*frame_, "document_notes_txt");

  ASSERT_TRUE(Open(documents_->Url("river.jpg")));
  ASSERT_EQ(frame_->current(), frame_->PictureView());
  // Compares against the source file decoded here, so only the size is checked.
  const QImage expected(QString::fromStdString((documents_->sources() / "river.jpg").string()));
  EXPECT_EQ(frame_->PictureView()->picture().size(), expected.size());
  testing::Screenshot(*frame_, "document_river_jpg");
}

TEST_F(DocumentTest, MissingDocumentsShowNothing) {
  for (const char* name : {"missing.pdf", "missing.htm", "missing.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Open(documents_->Url(name)));
    EXPECT_EQ(frame_->current(), nullptr);
  }
  // A port with nothing listening, a missing local file and a location that is no address must all
  // fail.
  EXPECT_FALSE(Open("http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()) + "/Viewer/a.pdf"));
  EXPECT_FALSE(Open((documents_->sources() / "nothing-here.pdf").string()));
  EXPECT_FALSE(Open("abc"));
  // A file of the right name that is no PDF.
  const fs::path fake = documents_->root() / "fake.pdf";
  // The temporary stream is closed at the end of this statement, before Open reads the file.
  std::ofstream(fake) << "not a pdf";
  EXPECT_FALSE(Open(fake.string()));
  EXPECT_EQ(frame_->current(), nullptr);
}

TEST_F(DocumentTest, LocalFilesOpenToo) {
  // The "#2" suffix on a local path selects index 1.
  ASSERT_TRUE(Open((documents_->sources() / "book.pdf").string() + "#2"));
  EXPECT_EQ(frame_->PagedView()->currentPage(), 1);
  ASSERT_TRUE(Open((documents_->sources() / "river.jpg").string()));
  EXPECT_EQ(frame_->current(), frame_->PictureView());
  ASSERT_TRUE(Open((documents_->sources() / "next.htm").string()));
  EXPECT_EQ(frame_->current(), frame_->HtmlView());
  ASSERT_TRUE(Open(fs::path(QELIX_SOURCE_DIR "/samples/collection/english/river.mht").string()));
  QTest::qWait(300);
  testing::Screenshot(*frame_, "document_river_mht");
  bool has_text = false;
  frame_->HtmlView()->page()->toPlainText([&](const QString& text) {
    has_text = text.contains("Boats carried grain");
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return has_text; }, 5000));
}

TEST_F(DocumentTest, WordDocumentsAsPdfOrAsText) {
  const std::string path = std::getenv("PATH");
  // Without LibreOffice: the retrieval library's text, and why.
  setenv("PATH", "/nonexistent", 1);
  const bool opened = Open(documents_->Url("garden.doc"));
  // Restored before the ASSERT, which would otherwise return and leave PATH broken for later
  // tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(opened);
  ASSERT_EQ(frame_->current(), frame_->TextView());
  EXPECT_TRUE(frame_->TextView()->notice().contains("LibreOffice is not installed"));
  EXPECT_TRUE(frame_->TextView()->text().contains("Tomatoes need sun"))
      << frame_->TextView()->text().toStdString();
  testing::Screenshot(*frame_, "document_garden_doc_text");

  // The PDF half runs only where FindOffice finds an installation.
  if (!FindOffice().empty()) {
    ASSERT_TRUE(Open(documents_->Url("garden.doc")));
    EXPECT_EQ(frame_->current(), frame_->PagedView());
    testing::Screenshot(*frame_, "document_garden_doc_pdf");
  }
}

TEST_F(DocumentTest, StaleTokensAreRenewedBeforeTheRequestLeaves) {
  ASSERT_TRUE(Open(documents_->Url("page.htm")));
  // The next page with a token 31 s old, as a link followed long after
  // the page came would carry it.
  const std::string file = documents_->FileName("next.htm").substr(5);  // "Viewer/..."
  const std::string path = file.substr(file.find('/') + 1);
  // Tick counts are unsigned, so the subtraction wraps correctly near zero.
  const uint32_t old = base::TickCount() - 31000;
  const std::string stale = "http://127.0.0.1:" + std::to_string(documents_->port()) + "/" +
                            testing::StoredDocuments::kDatabase + "/" +
                            MakeDocumentToken(text::Utf8ToCp1251(path), old) + "/" + path;
  // The server itself refuses that token...
  const std::string target = stale.substr(stale.find('/', 7));
  EXPECT_EQ(HttpGet("127.0.0.1", documents_->port(), "127.0.0.1", target).status, 404);
  // ...but the view asks with a new one.
  bool answered = false, ok = false;
  // Connected before load() so the answer cannot be missed.
  QObject::connect(frame_->HtmlView(), &CHtmlDocView::loaded, [&](bool result) {
    answered = true;
    ok = result;
  });
  frame_->HtmlView()->load(QUrl(QString::fromStdString(stale)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
  EXPECT_TRUE(ok);
  EXPECT_EQ(frame_->HtmlView()->title(), "Next page");
}

TEST_F(DocumentTest, PageLinksNavigateDocumentLinksStartAViewer) {
  ViewerLauncher launcher;
  std::vector<std::string> launched;
  // Records each location and still starts the viewer, so the test can see both.
  doc_->openInNewViewer = [&](const std::string& location) {
    launched.push_back(location);
    launcher.Launch(location);
  };
  ASSERT_TRUE(Open(documents_->Url("page.htm")));
  // Taken before the click, so only processes started afterwards count.
  const std::vector<int> before = testing::ProcessesOf(VISTREL_PATH);

  bool answered = false;
  QObject::connect(frame_->HtmlView(), &CHtmlDocView::loaded, [&](bool) { answered = true; });
  frame_->HtmlView()->page()->runJavaScript("document.getElementById('next').click()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
  EXPECT_EQ(frame_->HtmlView()->title(), "Next page");
  EXPECT_TRUE(frame_->HtmlView()->history()->canGoBack());
  // A page link stays in this view and starts no viewer.
  EXPECT_TRUE(launched.empty());

  frame_->HtmlView()->history()->back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->HtmlView()->title() == "River page"; }, 10000));
  frame_->HtmlView()->page()->runJavaScript("document.getElementById('pdf').click()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !launched.empty(); }, 10000));
  // The document's own address, without the page's token.
  const std::string pdf = documents_->Url("book.pdf");
  // The launched address is the document's URL without its '#' part.
  EXPECT_EQ(launched[0], pdf.substr(0, pdf.find('#')));
  EXPECT_EQ(frame_->HtmlView()->title(), "River page");  // this view stayed

  std::vector<int> started;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // qWaitFor calls this again and again, so the list is rebuilt on each call.
    started.clear();
    for (int pid : testing::ProcessesOf(VISTREL_PATH))
      if (std::find(before.begin(), before.end(), pid) == before.end()) started.push_back(pid);
    return !started.empty();
  }, 20000));
  EXPECT_EQ(started.size(), 1u);
  // Ends the started viewer so it does not outlive the test.
  for (int pid : started) kill(pid, SIGTERM);
}

}  // namespace
}  // namespace qelix::viewer
