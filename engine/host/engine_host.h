// What the engine host serves: objects of KVRFlat for each client, and the
// rules that go with them.
//
// HostFactory() makes a KVRFlat instance whose component context is the
// call context the host sets for each call. A client the host cannot name
// reaches only Connect and CreateNew, which then answer -3 (the engine
// finds no account in the call context); everything else it calls is
// refused with E_ACCESSDENIED (AdmitUnidentifiedCall). EngineBusy() tells
// whether background work runs (a database carries KVR_FLAG_BUSY or
// KVR_FLAG_RUNNING), which keeps the host from exiting when idle.
// ClientGone() frees the engine connections a client made once it has
// gone (closed, killed, or dropped), so the databases they kept open, and
// any status they set and left, do not outlive it.
#pragma once

#include <cstdint>
#include <memory>

#include "common/com/guid.h"
#include "common/com/object.h"

namespace qelix::host {

com::HRESULT HostFactory(const com::Guid& clsid, std::shared_ptr<com::IUnknown>* object);
bool AdmitUnidentifiedCall(const com::Guid& iid, uint16_t slot);
bool EngineBusy();
void ClientGone(uint64_t client);

}  // namespace qelix::host
