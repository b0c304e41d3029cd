/*
 * Keeps one process-wide map from a class id and class context to a factory, guarded by one mutex,
 * and creates objects from it. Registering replaces any earlier factory for the same pair.
 */
#include "common/com/object.h"

#include <map>
#include <mutex>
#include <utility>

namespace qelix::com {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<Guid, uint32_t>, ClassFactory> factories;
};

Registry& Factories() {
  static Registry registry;
  return registry;
}

ClassFactory Find(const Guid& clsid, uint32_t where) {
  Registry& r = Factories();
  std::lock_guard lock(r.mutex);
  auto it = r.factories.find({clsid, where});
  return it == r.factories.end() ? ClassFactory() : it->second;
}

}  // namespace

void RegisterClassFactory(const Guid& clsid, ClassContext where, ClassFactory factory) {
  Registry& r = Factories();
  std::lock_guard lock(r.mutex);
  r.factories[{clsid, where}] = std::move(factory);
}

void RevokeClassFactory(const Guid& clsid, ClassContext where) {
  Registry& r = Factories();
  std::lock_guard lock(r.mutex);
  r.factories.erase({clsid, where});
}

HRESULT CreateInstance(const Guid& clsid, uint32_t allowed, std::shared_ptr<IUnknown>* object) {
  if (!object) return E_POINTER;
  object->reset();
  // Find hands back a copy of the factory and releases the lock on return, so the factory runs
  // unlocked and may itself register or create classes.
  if (allowed & CLSCTX_INPROC_SERVER) {
    if (ClassFactory f = Find(clsid, CLSCTX_INPROC_SERVER)) return f(InProcessContext(), object);
  }
  if (allowed & CLSCTX_LOCAL_SERVER) {
    if (ClassFactory f = Find(clsid, CLSCTX_LOCAL_SERVER)) return f(HostedContext(), object);
  }
  return REGDB_E_CLASSNOTREG;
}

}  // namespace qelix::com
