/*
 * Registers remote calls for IVistrel. The proxy implements each interface method by handing
 * ProxyBase::Forward the method table, the method's member pointer and its arguments. The same
 * table, in slot order, describes the interface when it is registered.
 */
#include "common/com/vistrel_remote.h"

#include <mutex>
#include <tuple>

#include "common/com/marshal.h"
#include "common/com/remote.h"
#include "qelix/viewer/vistrel.h"

namespace qelix::com {

namespace {

using viewer::IVistrel;

// Slot order of vistrel.h.
constexpr auto kVistrelMethods = std::tuple{&IVistrel::OpenDocument, &IVistrel::GetWindowHandle,
                                            &IVistrel::Close, &IVistrel::SetParam};

class VistrelProxy final : public marshal::ProxyBase<IVistrel> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT OpenDocument(const BStr& fileName, uint32_t flags) override {
    return Forward(kVistrelMethods, &IVistrel::OpenDocument, fileName, flags);
  }
  HRESULT GetWindowHandle(uint32_t* hwnd) override {
    return Forward(kVistrelMethods, &IVistrel::GetWindowHandle, hwnd);
  }
  HRESULT Close() override { return Forward(kVistrelMethods, &IVistrel::Close); }
  HRESULT SetParam(const BStr& name, const Variant& value) override {
    return Forward(kVistrelMethods, &IVistrel::SetParam, name, value);
  }
};

}  // namespace

void RegisterVistrelRemoting() {
  static std::once_flag once;
  // call_once runs the registration a single time, even with concurrent callers, and registers
  // standard remoting before this interface.
  std::call_once(once, [] {
    RegisterStandardRemoting();
    RegisterRemoteInterface(marshal::Describe<IVistrel, VistrelProxy>(kVistrelMethods));
  });
}

}  // namespace qelix::com
