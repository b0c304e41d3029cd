// Component objects, interfaces and creation by class id.
//
// An interface is an abstract class deriving from IUnknown with a static
// `kIid`. Objects are shared: a std::shared_ptr<IUnknown> holds the object
// and QueryInterface<I>() returns a pointer to one of its interfaces that
// shares that ownership; the object goes away with its last reference.
// Callers only ever hold interface pointers, so a proxy that forwards calls
// to another process can stand in for any object without changing them.
#pragma once

#include <functional>
#include <memory>

#include "common/com/call_context.h"
#include "common/com/guid.h"
#include "common/com/result.h"

namespace qelix::com {

class IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
  virtual ~IUnknown() = default;
  // The object's implementation of interface `iid`, or nullptr.
  virtual void* QueryInterface(const Guid& iid) = 0;
};

// Interface `I` of `object`, sharing its ownership; nullptr when the object
// lacks it.
template <class I, class T>
std::shared_ptr<I> QueryInterface(const std::shared_ptr<T>& object) {
  if (!object) return nullptr;
  void* p = object->QueryInterface(I::kIid);
  return p ? std::shared_ptr<I>(object, static_cast<I*>(p)) : nullptr;
}

enum ClassContext : uint32_t {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
};

// Makes one object of a class. `context` is the object's component context
// supplied by whoever hosts it (never null when a host creates the object).
using ClassFactory = std::function<HRESULT(std::shared_ptr<ComponentContext> context,
                                           std::shared_ptr<IUnknown>* object)>;

// Registers (or replaces) the factory of `clsid` for one class context
// (CLSCTX_INPROC_SERVER or CLSCTX_LOCAL_SERVER). Thread-safe.
void RegisterClassFactory(const Guid& clsid, ClassContext where, ClassFactory factory);
void RevokeClassFactory(const Guid& clsid, ClassContext where);

// Creates an object of `clsid`, trying the in-process factory first and the
// local-server one next, as `allowed` permits. An in-process object gets the
// in-process component context (the caller is this process's account).
// REGDB_E_CLASSNOTREG when no permitted factory is registered.
HRESULT CreateInstance(const Guid& clsid, uint32_t allowed, std::shared_ptr<IUnknown>* object);

// Convenience: create and ask for interface I in one step.
template <class I>
HRESULT CreateInstance(const Guid& clsid, uint32_t allowed, std::shared_ptr<I>* out) {
  if (!out) return E_POINTER;
  std::shared_ptr<IUnknown> object;
  HRESULT hr = CreateInstance(clsid, allowed, &object);
  if (Failed(hr)) return hr;
  *out = QueryInterface<I>(object);
  return *out ? S_OK : E_NOINTERFACE;
}

// The outgoing-interface connection of an event source: the object calls
// every advised sink (queried for the event interface it expects).
class IConnectionPoint : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT Advise(std::shared_ptr<IUnknown> sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

}  // namespace qelix::com
