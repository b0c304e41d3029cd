/*
 * Opens a found document in one of two ways and shows a database's contents page in a viewer
 * placed over a widget. Stored sources ("kvr:" plus a separator) become a URL on the local
 * document server and are opened by a viewer object from a local server. OpenDocument hands that
 * viewer to one background thread, guarded by mutex_ and the atomic busy_. Because the viewer is
 * moved into the thread, each later opening makes a fresh one. Other files go synchronously to the
 * retrieval library's editor opener. The contents viewer, its container and its target stay in the
 * members until CloseContents. The destructor joins the thread before closing them.
 */
#include "app/open/document_opening.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QStackedLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <filesystem>

#include "common/com/activation.h"
#include "common/com/vistrel_remote.h"
#include "common/desktop/desktop.h"
#include "common/draxil/binding.h"
#include "common/text/text.h"
#include "engine/http/document_server.h"

namespace qelix::app {

namespace {

using viewer::IVistrel;

// A stored source is this prefix followed by one '/' or '\\' and at least one more character.
constexpr std::string_view kStoredPrefix = "kvr:";

std::string ErrorConnecting(com::HRESULT hr) {
  char message[96];
  // The HRESULT goes through the format of kErrorConnecting as unsigned hex. The buffer is 96
  // bytes, and snprintf cuts anything longer.
  std::snprintf(message, sizeof message, kErrorConnecting, static_cast<unsigned>(hr));
  return message;
}

}  // namespace

bool IsStoredSource(std::string_view file_name) {
  // The length check needs one character after the separator, so "kvr:/" (5 characters, not more
  // than 4 + 1) is rejected. The starts_with check keeps "/home/u/kvr:/a.pdf" out.
  return file_name.size() > kStoredPrefix.size() + 1 && file_name.starts_with(kStoredPrefix) &&
         (file_name[kStoredPrefix.size()] == '/' || file_name[kStoredPrefix.size()] == '\\');
}

std::string StoredDocumentUrl(std::string_view file_name, uint32_t page, uint16_t port) {
  // Only the prefix and the first separator are dropped; later separators stay as given, so
  // "kvr:\\Books\\a.doc" yields "Books\\a.doc". Callers must pass a name that IsStoredSource
  // accepts, since std::string_view::substr throws when the position passes the end.
  const std::string_view path = file_name.substr(kStoredPrefix.size() + 1);
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(path) + "#" +
         std::to_string(page);
}

std::string ContentsUrl(std::string_view database, uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(database) + "/" +
         kContentsPage;
}

uint16_t DocumentServerPort() { return http::LoadServerSettings().port; }

bool ShowDatabaseFolder(const std::string& database) {
  // Installed programs lie together; in a build folder the browser is
  // found on PATH.
  std::error_code ec;
  // On Linux /proc/self/exe links to this program's file. If reading the link fails, ec is set and
  // the bare name is used instead.
  const std::filesystem::path beside =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / kFolderBrowser;
  // access with X_OK requires the file beside this program to exist and be executable; otherwise
  // the bare name is handed to StartDetached.
  const std::string program = !ec && access(beside.c_str(), X_OK) == 0 ? beside.string() : kFolderBrowser;
  return desktop::StartDetached({program, database});
}

QWidget* EmbedWindowOver(uint32_t window, QWidget* target) {
  // Only X11 lets a window of another program become a child window here.
  if (!target || !target->parentWidget() || QGuiApplication::platformName() != "xcb")
    return nullptr;
  QWindow* foreign = QWindow::fromWinId(window);
  if (!foreign) return nullptr;
  foreign->setFlags(Qt::FramelessWindowHint);
  // createWindowContainer takes ownership of the foreign QWindow; deleting the container in
  // CloseContents therefore releases that wrapper as well.
  QWidget* container = QWidget::createWindowContainer(foreign, target->parentWidget());
  // In a stack of all its widgets the container follows the target's place
  // as the window is laid out; elsewhere it takes the place once.
  if (auto* stack = qobject_cast<QStackedLayout*>(target->parentWidget()->layout()))
    stack->addWidget(container);
  // Outside a stack layout the geometry is copied only here. Hiding the target leaves the
  // container alone in that place.
  container->setGeometry(target->geometry());
  target->hide();
  container->show();
  return container;
}

DocumentOpening::DocumentOpening(Hooks hooks) : hooks_(std::move(hooks)) {
  // Registration happens once per object, before NewViewer can be called for either kind of
  // viewer.
  com::RegisterVistrelRemoting();
  com::UseLocalServer(viewer::CLSID_Vistrel);
}

DocumentOpening::~DocumentOpening() {
  // The opening thread captures `this` and writes busy_, so it is joined before any member goes
  // away.
  Wait();
  CloseContents();
}

void DocumentOpening::Report(const std::string& message) const {
  // With no report hook the message is dropped.
  if (hooks_.report) hooks_.report(message);
}

void DocumentOpening::Wait() {
  // Holding mutex_ keeps OpenDocument from putting a new thread in opening_ while this one is
  // being joined. Joining only a joinable thread avoids std::system_error.
  std::lock_guard lock(mutex_);
  if (opening_.joinable()) opening_.join();
}

std::shared_ptr<IVistrel> DocumentOpening::NewViewer() {
  std::shared_ptr<IVistrel> viewer;
  const com::HRESULT hr =
      com::CreateInstance<IVistrel>(viewer::CLSID_Vistrel, com::CLSCTX_LOCAL_SERVER, &viewer);
  // A success code with a null pointer is reported too, with that success code in the text.
  if (com::Failed(hr) || !viewer) {
    Report(ErrorConnecting(hr));
    return nullptr;
  }
  return viewer;
}

DocumentOpening::Opened DocumentOpening::OpenDocument(const std::string& file_name,
                                                      uint32_t page) {
  // Files on disk are opened synchronously on the caller's thread without mutex_, so busy_ is
  // never set for them. The result is kInEditor whether or not the library loads.
  if (!IsStoredSource(file_name)) {
    if (hooks_.loading) hooks_.loading(true);
    draxil::Binding draxil;
    std::string error;
    if (draxil.LoadInstalled(&error))
      draxil.OpenFileInEditor(text::Utf8ToCp1251(file_name).c_str());
    if (hooks_.loading) hooks_.loading(false);
    return Opened::kInEditor;
  }
  std::lock_guard lock(mutex_);
  // A running opening is not waited for: the call returns at once and the request is dropped.
  if (busy_) return Opened::kBusy;
  // A finished thread still has to be joined, because assigning over a joinable std::thread calls
  // std::terminate.
  if (opening_.joinable()) opening_.join();
  uint32_t window = 0;
  // A viewer that died since it was made is found out here and replaced.
  if (viewer_ && com::Failed(viewer_->GetWindowHandle(&window))) viewer_.reset();
  if (!viewer_) {
    viewer_ = NewViewer();
    // A newly made viewer must also answer GetWindowHandle before it is used.
    if (viewer_ && com::Failed(viewer_->GetWindowHandle(&window))) viewer_.reset();
  }
  if (!viewer_) {
    Report(kErrorVistrel);
    return Opened::kFailed;
  }
  // busy_ is set under the lock and before the thread starts, so a caller arriving right after
  // this return sees kBusy.
  busy_ = true;
  const std::string url = StoredDocumentUrl(file_name, page, DocumentServerPort());
  // The URL is copied into the thread and viewer_ is moved in, leaving viewer_ empty. The next
  // opening therefore asks NewViewer for a new process.
  opening_ = std::thread([this, url, viewer = std::move(viewer_)]() mutable {
    viewer->OpenDocument(url, 0);
    viewer->SetParam(std::string("Pos"), com::Variant::I4(0));
    viewer.reset();  // the viewer process stays, showing the document
    // busy_ is cleared only after the viewer calls return. The thread stays joinable until Wait or
    // the next OpenDocument joins it.
    busy_ = false;
  });
  return Opened::kStarted;
}

DocumentOpening::Contents DocumentOpening::ShowContents(engine::Connection& connection,
                                                        const std::string& database,
                                                        QWidget* target) {
  uint32_t window = 0;
  // A held viewer that still answers is reused. One that no longer answers falls through to
  // CloseContents and a new viewer.
  if (contents_ && com::Succeeded(contents_->GetWindowHandle(&window))) {
    // The embedded container is shown again at the target's current geometry, in case the layout
    // has moved the target since.
    if (contents_window_ && contents_target_) {
      contents_target_->hide();
      contents_window_->setGeometry(contents_target_->geometry());
      contents_window_->show();
    } else {
      // A viewer in its own window gets the same "Pos" 0 call it got when first shown.
      contents_->SetParam(std::string("Pos"), com::Variant::I4(0));
    }
    return Contents::kShown;
  }
  if (contents_) CloseContents();
  std::vector<uint8_t> page;
  // The page is fetched only to learn whether the database has one. The viewer loads it later from
  // the document server's URL.
  if (!connection.FetchFile(kContentsPage, &page).ok()) {
    if (ShowDatabaseFolder(database)) return Contents::kFolderShown;
    Report(kNoFolderBrowser);
    return Contents::kFailed;
  }
  contents_ = NewViewer();
  if (!contents_ || com::Failed(contents_->GetWindowHandle(&window))) {
    contents_.reset();
    Report(kErrorVistrel);
    return Contents::kFailed;
  }
  contents_target_ = target;
  // A null target, or a platform other than xcb, gives nullptr here, and the viewer keeps a window
  // of its own.
  contents_window_ = EmbedWindowOver(window, target);
  // A nonzero return counts as failure. CloseContents then also shows the target that embedding
  // hid; no message is reported on this path.
  if (contents_->OpenDocument(ContentsUrl(database, DocumentServerPort()), 0) != 0) {
    CloseContents();
    return Contents::kFailed;
  }
  if (!contents_window_) contents_->SetParam(std::string("Pos"), com::Variant::I4(0));
  return Contents::kShown;
}

void DocumentOpening::HideContents() {
  // Only the widgets change; contents_ stays held, so the next ShowContents takes the reuse
  // branch.
  if (contents_window_) contents_window_->hide();
  if (contents_target_) contents_target_->show();
}

void DocumentOpening::CloseContents() {
  HideContents();
  if (contents_) contents_->Close();
  contents_.reset();
  // Deleting nullptr does nothing, so closing a viewer that was never embedded is fine.
  delete contents_window_;
  // The pointers are cleared so that a later HideContents touches no deleted or stale widget.
  contents_window_ = nullptr;
  contents_target_ = nullptr;
}

}  // namespace qelix::app
