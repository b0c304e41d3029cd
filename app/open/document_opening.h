// Opening found documents and a database's start page from the search
// application.
//
// "Open Document": a document whose source is stored in the database
// ("FileName" starts with "kvr:" and a separator) is shown by a new
// vistrel process (class Vistrel, one process per object) at the
// document-server URL of its path with "#" and the page within the
// document; any other document is handed to the retrieval library's
// OpenFileInEditor, which starts the desktop's program for it. One opening
// thread drives the viewer; while it runs, further openings are ignored.
//
// "Contents": the database's stored page "Interface/index.html" in a
// vistrel whose window is placed over a widget of the application (the
// text view) where the window system lets one program hold another's
// window (X11), else as a window of its own. The contents viewer is kept
// until CloseContents (on a change of database and at exit). A database
// without that page is shown as a folder by the virtual-folder browser
// (the program fendrel-browser beside this program, else on PATH).
//
// Messages go to the `report` callback, which the application shows in
// its message boxes; it is called on the thread that found the fault.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "qelix/engine/client.h"
#include "qelix/viewer/vistrel.h"

class QWidget;

namespace qelix::app {

inline constexpr const char* kErrorConnecting = "Error connecting to KVRVistrel: %x!\n";
inline constexpr const char* kErrorVistrel = "Error in program part: Vistrel";
inline constexpr const char* kNoFolderBrowser =
    "This database has no start page, and its stored files cannot be browsed: the "
    "virtual-folder browser is not installed.";
inline constexpr const char* kContentsPage = "Interface/index.html";
inline constexpr const char* kFolderBrowser = "fendrel-browser";

// Whether a "FileName" names a source stored in the database.
bool IsStoredSource(std::string_view file_name);
// "http://127.0.0.1:PORT/" + the stored path after "kvr:" and its
// separator + "#" + page: the location vistrel is given for a stored
// source. `page` counts pages within the document (the found page minus
// the document's first page).
std::string StoredDocumentUrl(std::string_view file_name, uint32_t page, uint16_t port);
// The URL of the contents page of `database`.
std::string ContentsUrl(std::string_view database, uint16_t port);
// The document server's port (the engine's setting, 8123 by default).
uint16_t DocumentServerPort();

// Starts the virtual-folder browser on the folder of `database`; false
// when it cannot be started.
bool ShowDatabaseFolder(const std::string& database);

// Places the foreign window `window` over `target` (hidden meanwhile) in
// the window that holds it. A target in a QStackedLayout of mode StackAll
// keeps the window on its place when the layout moves it. Returns the
// container widget, or nullptr where the window system cannot hold another
// program's window.
QWidget* EmbedWindowOver(uint32_t window, QWidget* target);

class DocumentOpening {
 public:
  struct Hooks {
    std::function<void(const std::string& message)> report;
    // "Loading document..." shown (true) and hidden (false) around a
    // desktop opening.
    std::function<void(bool shown)> loading;
  };

  explicit DocumentOpening(Hooks hooks);
  ~DocumentOpening();  // waits for the opening thread, closes the contents viewer
  DocumentOpening(const DocumentOpening&) = delete;
  DocumentOpening& operator=(const DocumentOpening&) = delete;

  enum class Opened { kStarted, kInEditor, kBusy, kFailed };
  // "Open Document" for a document whose "FileName" is `file_name` (UTF-8,
  // aliases expanded), at `page` within it.
  Opened OpenDocument(const std::string& file_name, uint32_t page);
  // Whether the opening thread runs.
  bool busy() const { return busy_; }
  // Waits for the opening thread.
  void Wait();

  enum class Contents { kShown, kFolderShown, kFailed };
  // "Contents" of the one database `connection` is open on, named
  // `database`, placed over `target` (may be null: a window of its own).
  // An embedded contents viewer that is still held is only shown again.
  // Without a start page the database's folder is shown in the browser.
  Contents ShowContents(engine::Connection& connection, const std::string& database,
                        QWidget* target);
  // Hides the contents window and shows `target` again (a page is shown in
  // the text view); the viewer stays held for the next "Contents".
  void HideContents();
  // Hides, closes and releases the contents viewer; shows `target` again.
  void CloseContents();
  bool contents_shown() const { return contents_ != nullptr; }
  // The widget that holds the contents window over the target; nullptr
  // when it is a window of its own.
  QWidget* contents_window() const { return contents_window_; }

 private:
  std::shared_ptr<viewer::IVistrel> NewViewer();
  void Report(const std::string& message) const;

  Hooks hooks_;
  std::mutex mutex_;
  std::thread opening_;
  std::atomic<bool> busy_{false};
  std::shared_ptr<viewer::IVistrel> viewer_;
  std::shared_ptr<viewer::IVistrel> contents_;
  QWidget* contents_window_ = nullptr;  // the container over the target
  QWidget* contents_target_ = nullptr;
};

}  // namespace qelix::app
