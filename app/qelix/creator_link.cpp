/*
 * Holds the creator object made on a local server and turns its end message into a queued call on
 * the Qt side. Busy() drops a held creator as soon as it is idle or cannot answer. Make() always
 * replaces the held object, and Notify() does anything only after Make() has succeeded.
 */
#include "app/qelix/creator_link.h"

#include "common/com/activation.h"
#include "creator/creator_remote.h"

namespace qelix::app {

namespace {

class EndWindow final : public creator::ICreatorNotifyWindow {
 public:
  EndWindow(QObject* context, std::function<void()> on_end) : context_(context), on_end_(std::move(on_end)) {}
  void* QueryInterface(const com::Guid& iid) override {
    return iid == ICreatorNotifyWindow::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  // Other messages are accepted and ignored. Context and callback are copied so the queued call
  // does not use this object, and the context is checked again when the call runs in case it was
  // destroyed meanwhile.
  com::HRESULT PostMessage(uint32_t message, uint32_t, uint32_t) override {
    if (message != kCreatorEndMessage) return com::S_OK;
    QPointer<QObject> context = context_;
    auto on_end = on_end_;
    if (context)
      QMetaObject::invokeMethod(context, [context, on_end] { if (context) on_end(); }, Qt::QueuedConnection);
    return com::S_OK;
  }

 private:
  QPointer<QObject> context_;
  std::function<void()> on_end_;
};

}  // namespace

bool CreatorLink::Busy() {
  if (!creator_) return false;
  bool busy = false;
  // A failing get_Busy counts as idle, so the creator is released.
  if (creator_->get_Busy(&busy) == com::S_OK && busy) return true;
  creator_.reset();
  return false;
}

com::HRESULT CreatorLink::Make() {
  creator::RegisterCreatorRemoting();
  com::UseLocalServer(creator::CLSID_DocBaseCreator);
  creator_.reset();
  const com::HRESULT hr =
      com::CreateInstance<creator::IDocBaseCreator>(creator::CLSID_DocBaseCreator, com::CLSCTX_LOCAL_SERVER, &creator_);
  if (hr != com::S_OK || !creator_) {
    creator_.reset();
    // S_OK with no object is reported as E_POINTER, so S_OK always means a creator is held.
    return hr == com::S_OK ? com::E_POINTER : hr;
  }
  return com::S_OK;
}

com::HRESULT CreatorLink::Notify(QObject* context, std::function<void()> on_end) {
  if (!creator_) return com::E_POINTER;
  return creator_->SetNotify(std::make_shared<EndWindow>(context, std::move(on_end)), kCreatorEndMessage);
}

}  // namespace qelix::app
