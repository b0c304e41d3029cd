// Argument marshalling for proxies and stubs, derived from the method's
// own signature so that both sides always agree.
//
// An interface's methods are listed once, in slot order, as a tuple of
// member-function pointers (its method table). The proxy of a method calls
// ProxyCall(table, &I::Method, args...); the stub side builds its dispatch
// functions from the same table with MakeStubs<I>(table). Parameters:
//   by value / const reference (uint32_t, BStr, Variant): in
//   const Variant*: in, may be absent
//   T* (uint32_t, int32_t, std::string, BStr, Variant): in/out, may be
//     absent; the callee sees the caller's value and the caller gets back
//     whatever the callee left there, exactly as in-process
//   std::shared_ptr<IUnknown>: an object reference (exported by the caller)
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/com/object.h"
#include "common/com/remote.h"
#include "common/com/wire.h"

namespace qelix::com::marshal {

template <class T>
struct Value;
template <>
struct Value<uint32_t> {
  static void Put(WireWriter& w, const uint32_t& v) { w.U32(v); }
  static void Get(WireReader& r, uint32_t& v) { v = r.U32(); }
};
template <>
struct Value<int32_t> {
  static void Put(WireWriter& w, const int32_t& v) { w.U32(static_cast<uint32_t>(v)); }
  static void Get(WireReader& r, int32_t& v) { v = static_cast<int32_t>(r.U32()); }
};
template <>
struct Value<std::string> {
  static void Put(WireWriter& w, const std::string& v) { w.Str(v); }
  static void Get(WireReader& r, std::string& v) { v = r.Str(); }
};
template <>
struct Value<BStr> {
  static void Put(WireWriter& w, const BStr& v) { w.OptStr(v); }
  static void Get(WireReader& r, BStr& v) { v = r.OptStr(); }
};
template <>
struct Value<Variant> {
  static void Put(WireWriter& w, const Variant& v) { w.Var(v); }
  static void Get(WireReader& r, Variant& v) { v = r.Var(); }
};

// How one parameter type crosses: Put/Get the in value, PutBack/TakeBack
// the out value; Store is what the stub keeps while the call runs.
template <class P>
struct Arg {
  using T = std::remove_cvref_t<P>;
  using Store = T;
  static void Put(WireWriter& w, Link&, const T& v) { Value<T>::Put(w, v); }
  static void Get(WireReader& r, Link&, Store& s) { Value<T>::Get(r, s); }
  static const T& Pass(Store& s) { return s; }
  static void PutBack(WireWriter&, const Store&) {}
  static void TakeBack(WireReader&, const P&) {}
};

template <class T>
struct Arg<T*> {
  using Store = std::optional<T>;
  static void Put(WireWriter& w, Link&, T* p) {
    w.U8(p ? 1 : 0);
    if constexpr (std::is_arithmetic_v<T>) {
      // An out-only number may be uninitialised; copy its bytes.
      T copy{};
      if (p) std::memcpy(&copy, p, sizeof(T));
      if (p) Value<T>::Put(w, copy);
    } else {
      if (p) Value<T>::Put(w, *p);
    }
  }
  static void Get(WireReader& r, Link&, Store& s) {
    if (r.Present()) Value<T>::Get(r, s.emplace());
  }
  static T* Pass(Store& s) { return s ? &*s : nullptr; }
  static void PutBack(WireWriter& w, const Store& s) {
    if (s) Value<T>::Put(w, *s);
  }
  static void TakeBack(WireReader& r, T* p) {
    if (p) Value<T>::Get(r, *p);
  }
};

template <>
struct Arg<const Variant*> {
  using Store = std::optional<Variant>;
  static void Put(WireWriter& w, Link&, const Variant* p) {
    w.U8(p ? 1 : 0);
    if (p) w.Var(*p);
  }
  static void Get(WireReader& r, Link&, Store& s) {
    if (r.Present()) s = r.Var();
  }
  static const Variant* Pass(Store& s) { return s ? &*s : nullptr; }
  static void PutBack(WireWriter&, const Store&) {}
  static void TakeBack(WireReader&, const Variant*) {}
};

template <>
struct Arg<std::shared_ptr<IUnknown>> {
  using Store = std::shared_ptr<IUnknown>;
  static void Put(WireWriter& w, Link& link, const std::shared_ptr<IUnknown>& v) {
    link.PutObject(w, v);
  }
  static void Get(WireReader& r, Link& link, Store& s) { s = link.GetObject(r); }
  static Store Pass(Store& s) { return s; }
  static void PutBack(WireWriter&, const Store&) {}
  static void TakeBack(WireReader&, const std::shared_ptr<IUnknown>&) {}
};

// The 1-based slot of `method` in `table`; 0 when it is not listed.
template <class Table, class M>
uint16_t SlotOf(const Table& table, M method) {
  uint16_t slot = 0, index = 0;
  std::apply(
      [&](auto... entries) {
        (
            [&](auto entry) {
              ++index;
              if constexpr (std::is_same_v<decltype(entry), M>)
                if (slot == 0 && entry == method) slot = index;
            }(entries),
            ...);
      },
      table);
  return slot;
}

// Client side: marshals the call, waits for the reply, unmarshals the out
// values.
template <class Table, class I, class... P, class... A>
HRESULT ProxyCall(const RemoteObject& target, const Table& table, HRESULT (I::*method)(P...),
                  A&&... args) {
  const uint16_t slot = SlotOf(table, method);
  Link& link = target.link();
  WireWriter w = Link::CallMessage(target.id(), I::kIid, slot);
  (Arg<P>::Put(w, link, args), ...);
  std::vector<uint8_t> reply;
  size_t outs = 0;
  HRESULT hr = link.Call(I::kIid, w, &reply, &outs);
  if (outs == 0) return hr;  // no out values came back
  WireReader r(std::span<const uint8_t>(reply).subspan(outs));
  (Arg<P>::TakeBack(r, args), ...);
  return r.AtEnd() ? hr : RPC_E_DISCONNECTED;
}

// A stub: unmarshals the arguments, calls the object, marshals the out
// values. False when the arguments are malformed.
using Stub = std::function<bool(IUnknown* object, Link& link, WireReader& in, WireWriter& out,
                                HRESULT* result)>;

template <class I, class... P>
bool Dispatch(I* object, HRESULT (I::*method)(P...), Link& link, WireReader& in, WireWriter& out,
              HRESULT* result) {
  // The out values may be sent from the store itself, so `out` keeps it.
  auto store = std::make_shared<std::tuple<typename Arg<P>::Store...>>();
  std::apply([&](auto&... s) { (Arg<P>::Get(in, link, s), ...); }, *store);
  if (!in.AtEnd()) return false;
  *result = std::apply([&](auto&... s) { return (object->*method)(Arg<P>::Pass(s)...); }, *store);
  std::apply([&](auto&... s) { (Arg<P>::PutBack(out, s), ...); }, *store);
  if (out.references()) out.Keep(store);
  return true;
}

template <class I, class Table>
std::vector<Stub> MakeStubs(const Table& table) {
  std::vector<Stub> stubs;
  std::apply(
      [&](auto... entries) {
        (stubs.push_back([entries](IUnknown* object, Link& link, WireReader& in, WireWriter& out,
                                   HRESULT* result) {
          auto* iface = static_cast<I*>(object->QueryInterface(I::kIid));
          return iface && Dispatch(iface, entries, link, in, out, result);
        }),
         ...);
      },
      table);
  return stubs;
}

// Base of the proxy of interface I inside a RemoteObject.
template <class I>
class ProxyBase : public I, public InterfaceProxy {
 public:
  explicit ProxyBase(RemoteObject& owner) : owner_(owner) {}
  void* QueryInterface(const Guid& iid) override { return owner_.QueryInterface(iid); }
  void* Interface() override { return static_cast<I*>(this); }

 protected:
  template <class Table, class M, class... A>
  HRESULT Forward(const Table& table, M method, A&&... args) {
    return ProxyCall(owner_, table, method, std::forward<A>(args)...);
  }

 private:
  RemoteObject& owner_;
};

// How interface I crosses, from its method table and proxy class.
template <class I, class Proxy, class Table>
RemoteInterface Describe(const Table& table, bool oneWay = false) {
  RemoteInterface info;
  info.iid = I::kIid;
  info.stubs = MakeStubs<I>(table);
  info.makeProxy = [](RemoteObject& owner) -> std::unique_ptr<InterfaceProxy> {
    return std::make_unique<Proxy>(owner);
  };
  info.oneWay = oneWay;
  return info;
}

}  // namespace qelix::com::marshal
