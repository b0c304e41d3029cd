/*
 * Ties the engine service to the host process. The factory builds KVRFlat on the hosted call
 * context, and a gate lets unidentified callers reach only two methods. A busy check reads the
 * shared engine state under its lock, and a departure hook releases whatever a client left open.
 */
#include "engine/host/engine_host.h"

#include "qelix/engine/kvr.h"
#include "engine/service/connections.h"
#include "engine/service/engine_state.h"
#include "engine/service/kvrflat.h"

namespace qelix::host {

namespace {

// The method slots that the gate compares against, for Connect and CreateNew.
constexpr uint16_t kConnectSlot = 1;
constexpr uint16_t kCreateNewSlot = 4;

}  // namespace

com::HRESULT HostFactory(const com::Guid& clsid, std::shared_ptr<com::IUnknown>* object) {
  if (clsid != CLSID_KVRFlat) return com::REGDB_E_CLASSNOTREG;
  return service::KVRFlat::CreateObject(com::HostedContext(), object);
}

bool AdmitUnidentifiedCall(const com::Guid& iid, uint16_t slot) {
  return iid == IKVRFlat::kIid && (slot == kConnectSlot || slot == kCreateNewSlot);
}

bool EngineBusy() {
  // A call holding the engine lock counts as work; never wait for it.
  service::EngineLock lock(service::State().mutex, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  // The catalogue is scanned under the lock taken above. Any database marked BUSY or RUNNING keeps
  // the host up.
  for (const auto& entry : service::State().catalogue)
    if (entry->status & (KVR_FLAG_BUSY | KVR_FLAG_RUNNING)) return true;
  return false;
}

void ClientGone(uint64_t client) { service::ReleaseClient(client); }

}  // namespace qelix::host
