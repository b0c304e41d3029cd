/*
 * Serves IVistrel calls that arrive on other threads by queuing work onto the user-interface
 * thread and blocking on a promise until it runs or a timeout passes. OpenDocument waits up to
 * kOpenWait for the document's done callback, while GetWindowHandle and SetParam wait up to
 * kCallWait. Close only queues the application's quit and returns at once.
 */
#include "viewer/vistrel_object.h"

#include <QApplication>
#include <QString>
#include <future>

#include "viewer/main_frame.h"
#include "viewer/vistrel_doc.h"

namespace qelix::viewer {

VistrelObject::VistrelObject(CMainFrame& frame, CVistrelDoc& document)
    : frame_(frame), document_(document) {}

void* VistrelObject::QueryInterface(const com::Guid& iid) {
  // Both interface ids give the same IVistrel pointer; any other id gives null.
  if (iid == com::IUnknown::kIid || iid == IVistrel::kIid) return static_cast<IVistrel*>(this);
  return nullptr;
}

bool VistrelObject::OnUiThread(std::function<void()> call) {
  // The promise is shared so that it outlives this call if the wait times out and the queued call
  // runs later.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  QMetaObject::invokeMethod(
      &frame_,
      [call = std::move(call), done] {
        call();
        done->set_value();
      },
      Qt::QueuedConnection);
  // A timeout returns false, but the queued call still runs whenever the user-interface thread
  // reaches it.
  return finished.wait_for(kCallWait) == std::future_status::ready;
}

HRESULT VistrelObject::OpenDocument(const BStr& fileName, uint32_t) {
  // A null name fails without queuing anything.
  if (!fileName) return -1;
  auto shown = std::make_shared<std::promise<bool>>();
  std::future<bool> result = shown->get_future();
  const QString location = QString::fromStdString(*fileName);
  QMetaObject::invokeMethod(
      &document_,
      [this, location, shown] {
        document_.Open(location, [shown](bool ok) { shown->set_value(ok); });
      },
      Qt::QueuedConnection);
  // Results map to 0 only when done(true) arrives in time; a timeout, done(false) or a broken
  // promise all give -1.
  if (result.wait_for(kOpenWait) != std::future_status::ready) return -1;
  try {
    return result.get() ? 0 : -1;
  } catch (const std::future_error&) {
    return -1;  // the viewer ended before the document was shown
  }
}

HRESULT VistrelObject::GetWindowHandle(uint32_t* hwnd) {
  if (!hwnd) return com::E_POINTER;
  uint32_t handle = 0;
  // winId is read on the user-interface thread, and E_FAIL is returned if that does not happen
  // within kCallWait.
  if (!OnUiThread([&] { handle = static_cast<uint32_t>(frame_.winId()); })) return com::E_FAIL;
  *hwnd = handle;
  return 0;
}

HRESULT VistrelObject::Close() {
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return 0;
}

HRESULT VistrelObject::SetParam(const BStr& name, const Variant&) {
  // Only the "Pos" name does anything: it brings the frame to the front, restoring it if it was
  // minimised. The value is ignored, and the result is 0 in every case.
  if (name && *name == "Pos") {
    OnUiThread([this] {
      if (frame_.isMinimized()) frame_.showNormal();
      frame_.show();
      frame_.raise();
      frame_.activateWindow();
    });
  }
  return 0;
}

}  // namespace qelix::viewer
