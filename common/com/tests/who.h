// A small remote interface for activation tests: the serving process tells
// who it is. Shared by the tests and their server program.
#pragma once

#include <unistd.h>

#include <tuple>

#include "common/com/marshal.h"
#include "common/com/remote.h"

namespace qelix::com::testing {

class IWho : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{7D3E2A10-5C4B-4F8E-9A61-0B2C3D4E5F70}");
  virtual HRESULT ProcessId(uint32_t* pid) = 0;
};

inline constexpr Guid kWhoClass = MakeGuid("{7D3E2A10-5C4B-4F8E-9A61-0B2C3D4E5F71}");

inline constexpr auto kWhoMethods = std::tuple{&IWho::ProcessId};

class WhoProxy final : public marshal::ProxyBase<IWho> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT ProcessId(uint32_t* pid) override {
    return Forward(kWhoMethods, &IWho::ProcessId, pid);
  }
};

class Who final : public IWho {
 public:
  void* QueryInterface(const Guid& iid) override {
    return iid == IWho::kIid || iid == IUnknown::kIid ? this : nullptr;
  }
  HRESULT ProcessId(uint32_t* pid) override {
    if (!pid) return E_POINTER;
    *pid = static_cast<uint32_t>(getpid());
    return S_OK;
  }
};

inline void RegisterWhoRemoting() {
  RegisterRemoteInterface(marshal::Describe<IWho, WhoProxy>(kWhoMethods));
}

}  // namespace qelix::com::testing
