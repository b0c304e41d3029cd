// VistrelObject: the IVistrel object a vistrel process serves. Calls
// arrive on the component server's threads and run on the user-interface
// thread; OpenDocument answers once the document is shown or has failed.
#pragma once

#include <chrono>
#include <functional>

#include "qelix/viewer/vistrel.h"

namespace qelix::viewer {

class CMainFrame;
class CVistrelDoc;

class VistrelObject final : public IVistrel {
 public:
  // A call the user-interface thread does not take up within this (it is
  // gone, or stuck) fails.
  static constexpr std::chrono::seconds kCallWait{10};
  // OpenDocument waits this long at most (a conversion may take a while).
  static constexpr std::chrono::seconds kOpenWait{180};

  VistrelObject(CMainFrame& frame, CVistrelDoc& document);

  void* QueryInterface(const com::Guid& iid) override;
  HRESULT OpenDocument(const BStr& fileName, uint32_t flags) override;
  HRESULT GetWindowHandle(uint32_t* hwnd) override;
  HRESULT Close() override;
  HRESULT SetParam(const BStr& name, const Variant& value) override;

 private:
  // Runs `call` on the user-interface thread and waits for it.
  bool OnUiThread(std::function<void()> call);

  CMainFrame& frame_;
  CVistrelDoc& document_;
};

}  // namespace qelix::viewer
