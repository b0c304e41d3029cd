// CombineDataBases: the client's start of a combine (combine_databases.h).
#include "engine/base/log.h"
#include "engine/service/combine_databases.h"
#include "engine/service/connections.h"
#include "engine/service/frame.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

// Every path returns 0, including unknown Ids. The combine starts only when all three connections
// exist and each has a current database, and StartCombine is called with the engine lock still
// held.
HRESULT KVRFlat::CombineDataBases(uint32_t ID1, uint32_t ID2, uint32_t IDnew, uint32_t Flags) {
  base::EngineLog("COMBINE DATABASES\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* first = LookupConnection(ID1, lock);
  if (!first) return 0;
  DatabaseEntry* a = CurrentDatabase(*first);
  ConnectionEntry* second = LookupConnection(ID2, lock);
  if (!second) return 0;
  DatabaseEntry* b = CurrentDatabase(*second);
  ConnectionEntry* target = LookupConnection(IDnew, lock);
  if (!target) return 0;
  DatabaseEntry* n = CurrentDatabase(*target);
  if (a && b && n) StartCombine(*a, *b, *n, Flags);
  return 0;
}

}  // namespace qelix::service
