// Catalogue methods: AddDataBase, CloseAll, HardDeleteDataBase, EnumDataBases.
#include "qelix/engine/handshake.h"
#include "engine/base/log.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/frame.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::S_OK;

namespace {

// The handshake with both strings absent, as the connection-less methods
// run it.
uint32_t EngineRights() {
  // No login or password goes in, so the result depends only on handshakeKeys. The & 7 keeps the
  // three low rights bits, and the callers accept nothing below 7.
  return base::CheckCredentials(std::nullopt, std::nullopt, State().handshakeKeys, 0) & 7;
}

}  // namespace

HRESULT KVRFlat::AddDataBase(const BStr& Path, const BStr& Name, uint32_t /*Flags*/) {
  EngineLog("ADDDATABASE\n");
  uint32_t rights = EngineRights();
  if (rights != 7) return E_ACCESSDENIED;
  EngineLog("User has following access rights: %X\n", rights);
  std::optional<std::string> path = ToAnsi(Path);
  std::optional<std::string> name = ToAnsi(Name);
  // Both conversions must succeed, and both strings must be non-empty and at most kMaxNameLength.
  // A path one character longer gets E_INVALIDARG before the engine lock is taken.
  if (!path || !name || name->empty() || path->empty() || path->size() > kMaxNameLength ||
      name->size() > kMaxNameLength)
    return com::E_INVALIDARG;
  EngineLock lock = LockEngine();
  // Refused if the same path and name pair is already catalogued, or if the name alone clashes in
  // the store.
  if (FindDatabase(*path, *name) >= 0 || NameClashesInStore(*name))
    return com::ERROR_ALREADY_EXISTS;
  AddDatabase(*path, *name);
  return S_OK;
}

HRESULT KVRFlat::CloseAll(uint32_t Id) {
  EngineLog("CLOSEALL\n");
  uint32_t rights = EngineRights();
  if (rights != 7) return E_ACCESSDENIED;
  EngineLog("User has following access rights: %X\n", rights);

  EngineLock lock = LockEngine();
  EngineState& s = State();
  if (Id != 0) {
    ConnectionEntry* c = LookupConnection(Id, lock);
    // An unknown connection gives -1, and a first database index outside the catalogue gives -2.
    if (!c) return -1;
    // Only the connection's first database is closed, even when the connection spans several.
    uint32_t index = c->databases[0];
    if (index >= s.catalogue.size()) return -2;
    DatabaseEntry& entry = *s.catalogue[index];
    // A database busy with a build is left open, yet the call still returns S_OK, so the caller
    // cannot tell it was skipped.
    if (entry.status & KVR_FLAG_BUSY) {
      EngineLog("Can't close database: index is created!\n");
      return S_OK;
    }
    CloseDatabaseCompletely(entry);
    // Disconnects every connection to this database after it is closed, so their Ids stop
    // resolving.
    DisconnectAll(index);
    return S_OK;
  }
  // With Id 0 the databases close but connections stay, and busy ones are skipped.
  for (auto& entry : s.catalogue)
    if (entry->is_open() && !(entry->status & KVR_FLAG_BUSY)) CloseDatabaseCompletely(*entry);
  return S_OK;
}

HRESULT KVRFlat::HardDeleteDataBase(const BStr& /*Login*/, const BStr& /*Password*/,
                                    const BStr& Name, uint32_t /*Flags*/) {
  EngineLog("HARDDELETEDATABASE\n");
  EngineLog("Deleting Database...\n");
  // Events are collected under the lock and delivered only after the scope ends, so sinks run
  // without the engine lock held.
  PendingEvents events;
  {
    EngineLock lock = LockEngine();
    EngineState& s = State();
    std::optional<std::string> name = ToAnsi(Name);
    // The path is absent, so any catalogued database with this name matches. A failed conversion
    // or an unknown name gives -1.
    int index = name ? FindDatabase(std::nullopt, *name) : -1;
    if (index < 0) return -1;
    // A background build still works on the files; deleting them under it
    // would pull the database from under the thread.
    if (s.catalogue[index]->status & KVR_FLAG_BUSY) return com::E_PENDING;
    for (ConnectionEntry& c : s.connections) {
      if (c.id == 0) continue;
      // Each connection that lists the database among its databases is disconnected once; the
      // break stops a second disconnect when it appears more than once.
      for (uint32_t k = 0; k < c.databaseCount; ++k) {
        if (c.databases[k] == static_cast<uint32_t>(index)) {
          DisconnectConnection(c, &events);
          break;
        }
      }
    }
    DeleteDatabase(static_cast<uint32_t>(index), true);
    QueueDatabaseDeleted(&events);
  }
  DeliverEvents(events);
  return S_OK;
}

HRESULT KVRFlat::EnumDataBases(uint32_t n, std::string* basename) {
  if (!basename) return -1;
  EngineLock lock = LockEngine();
  EngineState& s = State();
  // Both a null basename and an n past the catalogue's end give -1.
  if (n >= s.catalogue.size()) return -1;
  *basename = ToUtf8(s.catalogue[n]->name);
  return S_OK;
}

}  // namespace qelix::service
