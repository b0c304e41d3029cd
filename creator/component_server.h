// ComponentServer: the creator started by the component layer
// (`creator --embedding --socket PATH`). It serves the one DocBaseCreator
// object of the process on PATH to the clients of this user until the
// operation has ended (its notify message is posted first), or until no
// client has been connected for `idle_ms` while nothing runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/com/local_server.h"
#include "creator/doc_base_creator.h"

namespace qelix::creator {

struct ComponentServerOptions {
  std::string socket_path;
  CreatorOperations operations;
  CreatorDefaults defaults;
  uint32_t idle_ms = 10000;
};

class ComponentServer {
 public:
  ComponentServer(ComponentServerOptions options, CreatorWindow& window);
  ~ComponentServer();
  ComponentServer(const ComponentServer&) = delete;
  ComponentServer& operator=(const ComponentServer&) = delete;

  com::LocalServer::StartResult Listen(std::string* error);
  // Serves on the calling thread; `ended` runs (on the worker thread) when
  // the operation has ended, after which Serve returns. When Serve
  // returns the worker has finished.
  void Serve(std::function<void()> ended = {});
  // Safe from any thread and from a signal handler.
  void RequestStop() { server_->RequestStop(); }
  // The Stop button.
  void CancelOperation() { object_->Cancel(); }

 private:
  std::function<void()> ended_;
  std::shared_ptr<DocBaseCreator> object_;
  std::unique_ptr<com::LocalServer> server_;
};

}  // namespace qelix::creator
