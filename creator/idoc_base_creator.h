// The creator's component interface (class DocBaseCreator) and the window
// interface its clients hand to SetNotify.
//
// Methods are listed in slot order. Strings are UTF-8; every method
// returns 0 unless its comment says otherwise. The process serves one
// operation: Create (or Update, Combine) starts it on a worker thread and
// the end of it is posted to the notify window, after which the server
// process exits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/com/bstr.h"
#include "common/com/object.h"
#include "common/com/result.h"
#include "creator/class_ids.h"

namespace qelix::creator {

using com::BStr;
using com::HRESULT;

inline constexpr const char* kDocBaseCreatorProgId = "Creator.DocBaseCreator.1";
inline constexpr const char* kDocBaseCreatorVersionIndependentProgId = "Creator.DocBaseCreator";

class IDocBaseCreator : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = IID_IDocBaseCreator;

  virtual HRESULT get_SourcePath(std::string* path) = 0;
  virtual HRESULT put_SourcePath(const BStr& path) = 0;
  virtual HRESULT get_Visible(bool* visible) = 0;
  virtual HRESULT put_Visible(bool visible) = 0;
  virtual HRESULT get_Busy(bool* busy) = 0;
  // -1 while an operation runs.
  virtual HRESULT Create(uint32_t flags) = 0;
  virtual HRESULT Update(uint32_t flags) = 0;
  virtual HRESULT get_BaseName(std::string* name) = 0;
  virtual HRESULT put_BaseName(const BStr& name) = 0;
  virtual HRESULT get_BasePath(std::string* path) = 0;
  virtual HRESULT put_BasePath(const BStr& path) = 0;
  // `window` (an ICreatorNotifyWindow, may be null) receives `message`
  // with both parameters 0 when an operation ends.
  virtual HRESULT SetNotify(std::shared_ptr<com::IUnknown> window, uint32_t message) = 0;
  virtual HRESULT get_Caption(std::string* caption) = 0;
  virtual HRESULT put_Caption(const BStr& caption) = 0;
  virtual HRESULT get_Extensions(std::string* extensions) = 0;
  virtual HRESULT put_Extensions(const BStr& extensions) = 0;
  // -1 while an operation runs.
  virtual HRESULT Combine(const BStr& first, const BStr& second, const BStr& target,
                          uint32_t flags) = 0;
  virtual HRESULT Reserved(uint32_t value) = 0;
};

// A client's window as the creator sees it: messages are posted, never
// answered (the interface is one-way across processes).
class ICreatorNotifyWindow : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{606FF4FE-831C-45BC-92E5-A5F987A29ACE}");
  virtual HRESULT PostMessage(uint32_t message, uint32_t wParam, uint32_t lParam) = 0;
};

}  // namespace qelix::creator
