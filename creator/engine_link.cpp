#include "creator/engine_link.h"

#include "common/com/activation.h"
#include "common/com/kvr_remote.h"
#include "common/registry/registry.h"

namespace qelix::creator {

com::HRESULT StartEngineLink() {
  auto program = registry::GetString(registry::Hive::kLocalMachine,
                                     com::kClassesKey + CLSID_KVRFlat.ToString(), "LocalServer");
  if (!program || program->empty()) return com::REGDB_E_CLASSNOTREG;
  com::RegisterKVRRemoting();
  com::UseLocalServer(CLSID_KVRFlat);
  return com::S_OK;
}

// The proxies close their link to the host when the last one goes.
void StopEngineLink() {}

com::HRESULT CreateEngine(std::shared_ptr<IKVRFlat>* engine) {
  return com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, engine);
}

}  // namespace qelix::creator
