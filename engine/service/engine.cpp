#include "engine/service/engine.h"

#include <atomic>
#include <cstdlib>

#include "qelix/engine/kvr.h"
#include "common/registry/registry.h"
#include "engine/base/log.h"
#include "engine/http/document_server.h"
#include "engine/memory/physical_memory.h"
#include "engine/service/catalogue.h"
#include "engine/service/document_files.h"
#include "engine/service/engine_state.h"
#include "engine/service/index_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

using base::EngineLog;

namespace {

constexpr uint64_t kPrimingBlock = 12000000;
bool g_started = false;
// Started and stopped outside the engine lock: its thread takes that lock.
std::unique_ptr<http::DocumentServer> g_documentServer;

}  // namespace

EngineState& State() {
  static EngineState state;
  return state;
}

uint32_t NewThreadMarker() {
  static std::atomic<uint32_t> next{1};
  uint32_t id;
  do {
    id = next++;
  } while (id == 0);
  return id;
}

std::string ResolveLogPath() {
  auto value = registry::GetString(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName");
  // An empty value meant the shared temporary folder, where any account
  // could plant the file or read the log: the private folder serves.
  if (!value || value->empty()) return registry::QelixHome() + "/debug.txt";
  return *value;
}

com::HRESULT EngineStartup(const StartupOptions& options) {
  EngineLock lock = LockEngine();
  if (g_started) return com::S_OK;
  base::SetEngineLogPath(registry::QelixHome() + "/debug.txt");

  bool physical = memory::EnableLockPrivilege(true);
  if (!physical)
    EngineLog("Application hasn,t privilage for locking pages in mem. Run mmc - Local Computer Policy\n");
  memory::SetPhysicalMode(physical);

  base::SetEngineLogPath(ResolveLogPath());
  if (memory::IsPhysicalMode()) memory::Release(memory::Allocate(kPrimingBlock));

  EngineState& s = State();
  s.handshakeKeys = base::LoadHandshakeKeys();
  LoadParameters();
  com::RegisterClassFactory(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &KVRFlat::CreateObject);
  g_started = true;
  lock.unlock();
  if (options.documentServer) {
    auto server = std::make_unique<http::DocumentServer>(CatalogueDocumentSource(),
                                                         http::LoadServerSettings());
    if (server->Start()) g_documentServer = std::move(server);
  }
  return com::S_OK;
}

uint16_t DocumentServerPort() { return g_documentServer ? g_documentServer->port() : 0; }

void EngineShutdown() {
  g_documentServer.reset();
  EngineLock lock = LockEngine();
  if (!g_started) return;
  // Build threads work on catalogue entries until their last step.
  StopBuilds(lock);
  EngineState& s = State();
  for (uint32_t i = 0; i < s.catalogue.size(); ++i)
    for (ConnectionEntry& c : s.connections)
      if (c.id != 0 && c.databaseCount > 0 && c.databases[0] == i) c.Free();
  SaveParameters();
  com::RevokeClassFactory(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER);
  // Open databases write their tables back before their memory goes.
  for (auto& entry : s.catalogue)
    if (entry->userCount > 0) CloseDatabaseCompletely(*entry);
  s.catalogue.clear();
  s.connections.clear();
  s.parametersLoaded = false;
  memory::ReleaseAll();
  g_started = false;
  // The last steps' entries are in the file once the engine is down.
  base::FlushEngineLog();
}

}  // namespace qelix::service
