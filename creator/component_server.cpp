#include "creator/component_server.h"

#include "creator/creator_remote.h"

namespace qelix::creator {

ComponentServer::ComponentServer(ComponentServerOptions options, CreatorWindow& window) {
  RegisterCreatorRemoting();
  object_ = std::make_shared<DocBaseCreator>(std::move(options.operations), window,
                                             std::move(options.defaults), [this] {
                                               if (ended_) ended_();
                                               server_->RequestStop();
                                             });
  com::LocalServerOptions server;
  server.socketPath = options.socket_path;
  // Every client reaches the same object: the service state is the process's.
  server.factory = [object = object_](const com::Guid& clsid,
                                      std::shared_ptr<com::IUnknown>* out) -> HRESULT {
    if (clsid != CLSID_DocBaseCreator) return com::REGDB_E_CLASSNOTREG;
    *out = object;
    return 0;
  };
  server.idleMs = options.idle_ms;
  server.busy = [object = std::weak_ptr<DocBaseCreator>(object_)] {
    auto o = object.lock();
    bool busy = false;
    if (o) o->get_Busy(&busy);
    return busy;
  };
  server_ = std::make_unique<com::LocalServer>(std::move(server));
}

ComponentServer::~ComponentServer() {
  server_.reset();
  object_->WaitForWorker();
}

com::LocalServer::StartResult ComponentServer::Listen(std::string* error) {
  return server_->Start(error);
}

void ComponentServer::Serve(std::function<void()> ended) {
  ended_ = std::move(ended);
  server_->Run();
  server_->Stop();
  // Stopped from outside while an operation runs: it winds down the way
  // the Stop button makes it, closing steps included.
  object_->Cancel();
  object_->WaitForWorker();
}

}  // namespace qelix::creator
