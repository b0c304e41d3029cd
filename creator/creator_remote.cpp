/*
 * Describes how the creator's two interfaces cross a link. Each proxy override hands Forward the
 * interface's method table together with the member pointer of the method being called, plus its
 * arguments. RegisterCreatorRemoting builds both interface descriptions from those same tables, so
 * the position of a method in its table is the slot both ends agree on. Registration happens once
 * per process: standard remoting first, then the two creator interfaces.
 */
#include "creator/creator_remote.h"

#include <mutex>
#include <tuple>

#include "common/com/marshal.h"
#include "common/com/remote.h"
#include "creator/idoc_base_creator.h"

namespace qelix::com::marshal {

// Automation booleans cross as one byte, 0 or 1; anything else is malformed.
template <>
struct Value<bool> {
  static void Put(WireWriter& w, const bool& v) { w.U8(v ? 1 : 0); }
  // Any byte other than 0 or 1 fails the reader instead of being read as true.
  static void Get(WireReader& r, bool& v) {
    const uint8_t byte = r.U8();
    if (byte > 1) r.Fail();
    v = byte == 1;
  }
};

}  // namespace qelix::com::marshal

namespace qelix::creator {

namespace {

using com::marshal::ProxyBase;

// Method tables in slot order (the order of idoc_base_creator.h).
constexpr auto kDocBaseCreatorMethods = std::tuple{
    &IDocBaseCreator::get_SourcePath, &IDocBaseCreator::put_SourcePath,
    &IDocBaseCreator::get_Visible,    &IDocBaseCreator::put_Visible,
    &IDocBaseCreator::get_Busy,       &IDocBaseCreator::Create,
    &IDocBaseCreator::Update,         &IDocBaseCreator::get_BaseName,
    &IDocBaseCreator::put_BaseName,   &IDocBaseCreator::get_BasePath,
    &IDocBaseCreator::put_BasePath,   &IDocBaseCreator::SetNotify,
    &IDocBaseCreator::get_Caption,    &IDocBaseCreator::put_Caption,
    &IDocBaseCreator::get_Extensions, &IDocBaseCreator::put_Extensions,
    &IDocBaseCreator::Combine,        &IDocBaseCreator::Reserved};

// This table has a single entry, so the notify interface has exactly one remoted slot.
constexpr auto kNotifyWindowMethods = std::tuple{&ICreatorNotifyWindow::PostMessage};

// Every override here only forwards. Changing IDocBaseCreator means keeping kDocBaseCreatorMethods
// in slot order and adding or removing the matching override here, because the proxy and the
// description are built from the same table.
class DocBaseCreatorProxy final : public ProxyBase<IDocBaseCreator> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT get_SourcePath(std::string* path) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_SourcePath, path);
  }
  HRESULT put_SourcePath(const BStr& path) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_SourcePath, path);
  }
  HRESULT get_Visible(bool* visible) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_Visible, visible);
  }
  HRESULT put_Visible(bool visible) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_Visible, visible);
  }
  HRESULT get_Busy(bool* busy) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_Busy, busy);
  }
  HRESULT Create(uint32_t flags) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::Create, flags);
  }
  HRESULT Update(uint32_t flags) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::Update, flags);
  }
  HRESULT get_BaseName(std::string* name) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_BaseName, name);
  }
  HRESULT put_BaseName(const BStr& name) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_BaseName, name);
  }
  HRESULT get_BasePath(std::string* path) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_BasePath, path);
  }
  HRESULT put_BasePath(const BStr& path) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_BasePath, path);
  }
  HRESULT SetNotify(std::shared_ptr<com::IUnknown> window, uint32_t message) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::SetNotify, window, message);
  }
  HRESULT get_Caption(std::string* caption) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_Caption, caption);
  }
  HRESULT put_Caption(const BStr& caption) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_Caption, caption);
  }
  HRESULT get_Extensions(std::string* extensions) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::get_Extensions, extensions);
  }
  HRESULT put_Extensions(const BStr& extensions) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::put_Extensions, extensions);
  }
  HRESULT Combine(const BStr& first, const BStr& second, const BStr& target,
                  uint32_t flags) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::Combine, first, second, target,
                   flags);
  }
  HRESULT Reserved(uint32_t value) override {
    return Forward(kDocBaseCreatorMethods, &IDocBaseCreator::Reserved, value);
  }
};

// Forwards PostMessage's three numbers through the one-entry notify table.
class NotifyWindowProxy final : public ProxyBase<ICreatorNotifyWindow> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT PostMessage(uint32_t message, uint32_t wParam, uint32_t lParam) override {
    return Forward(kNotifyWindowMethods, &ICreatorNotifyWindow::PostMessage, message, wParam,
                   lParam);
  }
};

}  // namespace

void RegisterCreatorRemoting() {
  // std::call_once makes simultaneous first callers wait for a single registration, and it makes
  // later calls return without doing anything.
  static std::once_flag once;
  std::call_once(once, [] {
    using com::marshal::Describe;
    // Standard remoting is registered inside the same once-only block, ahead of the two creator
    // interfaces.
    com::RegisterStandardRemoting();
    com::RegisterRemoteInterface(
        Describe<IDocBaseCreator, DocBaseCreatorProxy>(kDocBaseCreatorMethods));
    com::RegisterRemoteInterface(
        Describe<ICreatorNotifyWindow, NotifyWindowProxy>(kNotifyWindowMethods, true));
  });
}

}  // namespace qelix::creator
