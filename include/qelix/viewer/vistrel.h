// The document viewer's component interface (class Vistrel).
//
// Every creation of the class starts a vistrel process of its own (the
// class is registered single-use), which shows one document at a time in
// its frame window and lives until Close or until the user closes the
// frame. Methods are in slot order; strings are UTF-8.
#pragma once

#include <cstdint>

#include "common/com/bstr.h"
#include "common/com/object.h"
#include "common/com/result.h"
#include "common/com/variant.h"

namespace qelix::viewer {

using com::BStr;
using com::HRESULT;
using com::Variant;

inline constexpr com::Guid CLSID_Vistrel = com::MakeGuid("{1224C397-A330-4B94-8212-DB61E621BDE2}");
inline constexpr com::Guid IID_IVistrel = com::MakeGuid("{025EFEB3-9D5D-4F43-A82F-E087386DE4FD}");
inline constexpr const char* kVistrelProgId = "Vistrel.Vistrel.1";
inline constexpr const char* kVistrelVersionIndependentProgId = "Vistrel.Vistrel";

class IVistrel : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = IID_IVistrel;

  // Shows the document at `fileName`: a local file, or a document-server
  // URL "http://HOST:PORT/DATABASE/PATH", either optionally followed by
  // "#" and a page (0 and 1 are the first page). What was shown before is
  // closed first. 0 when the document is shown, -1 when it cannot be
  // fetched or shown (then nothing is shown). `flags` is not used.
  virtual HRESULT OpenDocument(const BStr& fileName, uint32_t flags) = 0;
  // The frame window's native handle (an X11 window id where there is
  // one), for embedding the frame in another program's window.
  virtual HRESULT GetWindowHandle(uint32_t* hwnd) = 0;
  // Ends the viewer process.
  virtual HRESULT Close() = 0;
  // "Pos": shows the frame and brings it to the top. Any other name does
  // nothing. Always 0.
  virtual HRESULT SetParam(const BStr& name, const Variant& value) = 0;
};

}  // namespace qelix::viewer
