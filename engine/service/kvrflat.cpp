// KVRFlat: creation, interfaces, events, and the connection-level methods.
#include "engine/service/kvrflat.h"

#include <algorithm>

#include "qelix/engine/handshake.h"
#include "engine/base/log.h"
#include "engine/base/tick.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/frame.h"

namespace qelix::service {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

namespace {

// Only the low three bits of the credential check are kept as rights; the current tick count is
// passed along with the handshake keys.
uint32_t Handshake(const BStr& login, const BStr& password) {
  return base::CheckCredentials(login, password, State().handshakeKeys, base::TickCount()) & 7;
}

// Splits "a;b;c" into at most `limit` names.
std::vector<std::string> SplitNames(const std::string& names, size_t limit) {
  std::vector<std::string> out;
  size_t start = 0;
  // Stops after `limit` names and drops the rest: "a;b;c" with limit 2 gives "a" and "b". An empty
  // string gives one empty name, and "a;;b" gives an empty middle name.
  while (out.size() < limit) {
    size_t end = names.find(';', start);
    out.push_back(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

KVRFlat::KVRFlat(std::shared_ptr<com::ComponentContext> context) : context_(std::move(context)) {}

HRESULT KVRFlat::CreateObject(std::shared_ptr<com::ComponentContext> context,
                              std::shared_ptr<com::IUnknown>* object) {
  if (!object) return E_POINTER;
  object->reset();
  if (!context) return com::CONTEXT_E_NOCONTEXT;
  // The instance is entered in the engine's instance list under the lock before it is handed out;
  // the destructor removes it again.
  auto instance = std::shared_ptr<KVRFlat>(new KVRFlat(std::move(context)));
  {
    EngineLock lock = LockEngine();
    State().instances.push_back(instance.get());
  }
  *object = std::shared_ptr<com::IUnknown>(instance, static_cast<IKVRFlat*>(instance.get()));
  return S_OK;
}

// Connections this instance owned stay in the table with their owner cleared, so no entry keeps
// pointing at the destroyed object.
KVRFlat::~KVRFlat() {
  EngineLock lock = LockEngine();
  EngineState& s = State();
  std::erase(s.instances, this);
  for (ConnectionEntry& c : s.connections)
    if (c.owner == this) c.owner = nullptr;
}

// IUnknown maps to the IKVRFlat part, the same pointer CreateObject hands out; an unknown
// interface answers nullptr.
void* KVRFlat::QueryInterface(const com::Guid& iid) {
  if (iid == IKVRFlat::kIid || iid == com::IUnknown::kIid) return static_cast<IKVRFlat*>(this);
  if (iid == IKVRRecord::kIid) return static_cast<IKVRRecord*>(this);
  if (iid == IKVRSearch::kIid) return static_cast<IKVRSearch*>(this);
  if (iid == IKVRPage::kIid) return static_cast<IKVRPage*>(this);
  if (iid == IKVRVoc::kIid) return static_cast<IKVRVoc*>(this);
  if (iid == com::IConnectionPoint::kIid) return static_cast<com::IConnectionPoint*>(this);
  return nullptr;
}

// Returns a copy taken under sinks_mutex_, so callers can walk the sinks without holding that
// lock.
std::vector<std::shared_ptr<IKVREvents>> KVRFlat::Sinks() const {
  std::lock_guard lock(sinks_mutex_);
  std::vector<std::shared_ptr<IKVREvents>> out;
  for (const auto& [cookie, sink] : sinks_) out.push_back(sink);
  return out;
}

HRESULT KVRFlat::Advise(std::shared_ptr<com::IUnknown> sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  // The sink must offer IKVREvents; each Advise takes the next value of next_cookie_ as its
  // cookie.
  auto events = com::QueryInterface<IKVREvents>(sink);
  if (!events) return com::E_NOINTERFACE;
  std::lock_guard lock(sinks_mutex_);
  *cookie = next_cookie_++;
  sinks_.emplace_back(*cookie, std::move(events));
  return S_OK;
}

HRESULT KVRFlat::Unadvise(uint32_t cookie) {
  std::lock_guard lock(sinks_mutex_);
  // Removes every sink with this cookie, and answers E_INVALIDARG when none matched.
  size_t removed = std::erase_if(sinks_, [&](const auto& s) { return s.first == cookie; });
  return removed ? S_OK : com::E_INVALIDARG;
}

HRESULT KVRFlat::IdentifyCaller(std::string* account, uint64_t* client) const {
  // A call with no call context, or with security switched off, is refused with -3; a call with no
  // account name answers its identity error.
  std::optional<com::CallContext> call = context_->CurrentCall();
  if (!call || !call->securityEnabled) {
    EngineLog("Security in COM+ must be enabled!!!\n");
    return -3;
  }
  if (!call->accountName) {
    EngineLog("Error identifying user 0x%x\n", static_cast<unsigned>(call->identityError));
    return call->identityError;
  }
  *account = ToAnsiLossy(call->accountName).substr(0, 255);
  *client = call->client;
  EngineLog("Connecting: %s\n", account->c_str());
  return S_OK;
}

HRESULT KVRFlat::Connect(const BStr& Login, const BStr& Password, const BStr& DatabaseName,
                         uint32_t /*Flags*/, uint32_t* Id) {
  EngineLog("CONNECT\n");
  if (!Login || !Password) return E_ACCESSDENIED;
  uint32_t rights = Handshake(Login, Password);
  // Connecting needs at least the read right, and the caller is identified only after that check.
  if (!(rights & KVR_ACCESS_READ)) {
    EngineLog("User has no access rights!\n");
    return E_ACCESSDENIED;
  }
  std::string account;
  uint64_t client = 0;
  if (HRESULT hr = IdentifyCaller(&account, &client); hr != S_OK) return hr;
  EngineLog("User %s has following access rights: %X\n", account.c_str(), rights);
  if (!Id) return E_POINTER;

  EngineLock lock = LockEngine();
  std::vector<uint32_t> opened;
  // The name list is converted as a whole, so one name that Windows-1251 cannot hold fails the
  // whole connect.
  std::optional<std::string> names = ToAnsi(DatabaseName);
  bool failed = !names;
  if (names) {
    for (const std::string& name : SplitNames(*names, kMaxConnectionDatabases)) {
      // Names are opened in turn, at most 16 of them; a name longer than 255 characters, or one
      // that fails to open, stops the loop.
      int index = name.size() <= kMaxNameLength ? OpenDatabase(name) : -1;
      if (index < 0) {
        failed = true;
        break;
      }
      opened.push_back(static_cast<uint32_t>(index));
    }
  }
  // SplitNames always yields at least one name, so opened[0] exists whenever nothing failed, and
  // that database becomes the current one. On failure every database opened so far is closed again
  // and -1 answered.
  ConnectionEntry* c = failed ? nullptr : CreateConnection(opened[0], account);
  if (!c) {
    for (uint32_t index : opened) CloseDatabase(index);
    return -1;
  }
  std::copy(opened.begin(), opened.end(), c->databases.begin());
  c->databaseCount = static_cast<uint32_t>(opened.size());
  c->rights = rights;
  c->owner = this;
  c->client = client;
  *Id = c->id;
  return S_OK;
}

HRESULT KVRFlat::Disconnect(uint32_t Id) {
  EngineLog("DISCONNECT\n");
  // Events from the disconnect are collected under the lock and delivered only after the lock is
  // released.
  PendingEvents events;
  {
    EngineLock lock = LockEngine();
    ConnectionEntry* c = LookupConnection(Id, lock);
    if (!c) return -1;
    DisconnectConnection(*c, &events);
  }
  DeliverEvents(events);
  return S_OK;
}

HRESULT KVRFlat::CreateNew(const BStr& Login, const BStr& Password, const BStr& FileName,
                           const BStr& Name, uint32_t Flags, uint32_t* Id) {
  EngineLog("CREATENEW\n");
  EngineLog("Trying to create %s\n", FileName ? ToAnsiLossy(FileName).c_str() : "(null)");
  uint32_t rights = Handshake(Login, Password);
  // Creating a database needs every right (KVR_ACCESS_ALL), not only read.
  if (rights != KVR_ACCESS_ALL) {
    EngineLog("User has no access rights!\n");
    return E_ACCESSDENIED;
  }
  std::string account;
  uint64_t client = 0;
  if (HRESULT hr = IdentifyCaller(&account, &client); hr != S_OK) return hr;
  EngineLog("User %s has following access rights: %X\n", account.c_str(), rights);
  if (!Id) return E_POINTER;

  // Names and paths are stored whole or not at all.
  std::optional<std::string> path = ToAnsi(FileName);
  std::optional<std::string> name = ToAnsi(Name);
  if (!path || !name || name->empty() || path->size() > kMaxNameLength ||
      name->size() > kMaxNameLength)
    return E_INVALIDARG;

  EngineLock lock = LockEngine();
  DropMissingDatabases();
  // When FindDatabase finds a match, the call becomes a Connect by Name with the same credentials,
  // which are checked again there; the engine lock is recursive, so Connect can take it while it
  // is held here.
  if (FindDatabase(*path, *name) >= 0) {
    EngineLog("Database already presents - opening:\n");
    return Connect(Login, Password, Name, Flags, Id);
  }
  EngineLog("Not found, creating new:\n");
  int index = CreateDatabase(*path, *name);
  // If the database was created but no connection could be made, the database is closed again and
  // -2 answered.
  ConnectionEntry* c = index >= 0 ? CreateConnection(static_cast<uint32_t>(index), account) : nullptr;
  if (!c) {
    if (index >= 0) CloseDatabase(static_cast<uint32_t>(index));
    EngineLog("Failed: Can't create new ID!\n");
    return -2;
  }
  c->rights = rights;
  c->owner = this;
  c->client = client;
  *Id = c->id;
  return S_OK;
}

HRESULT KVRFlat::GetAccessRights(uint32_t /*Id*/, uint32_t* /*Acc*/) {
  EngineLog("GETACCESSRIGHTS\n");
  return S_OK;
}

HRESULT KVRFlat::SetAccess(uint32_t, uint32_t, const BStr&, uint32_t) { return S_OK; }

}  // namespace qelix::service
