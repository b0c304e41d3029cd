#include "creator/engine_link.h"

#include "engine/service/engine.h"

namespace qelix::creator {

com::HRESULT StartEngineLink() { return service::EngineStartup(); }

void StopEngineLink() { service::EngineShutdown(); }

com::HRESULT CreateEngine(std::shared_ptr<IKVRFlat>* engine) {
  return com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_ALL, engine);
}

}  // namespace qelix::creator
