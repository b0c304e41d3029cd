// Databases: the engine as the virtual folder sees it. One engine client
// (made on first need), the catalogue's database names, and connections
// to each database kept for the next call. The folder keeps no data of
// its own: every answer comes from the engine.
//
// The catalogue is read again when asked (the top of the folder is shown)
// and once when a name is not found in it; reading it again drops the
// kept connections, which a deleted or re-added database would have made
// stale. A call that finds the engine host gone drops the client; the next
// call connects again (the component layer starts the host when none runs).
//
// Thread-safe. A connection serves one call at a time: concurrent calls on
// one database get connections of their own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qelix/engine/client.h"

namespace qelix::fendrel {

class Databases {
 public:
  Databases() = default;
  Databases(const Databases&) = delete;
  Databases& operator=(const Databases&) = delete;
  ~Databases();

  // The catalogue's names in catalogue order; read from the engine again
  // when `refresh` is set or when it was never read.
  engine::Status Names(std::vector<std::string>* names, bool refresh);
  // Whether `name` is a catalogue database, reading the catalogue again
  // once when it is not among the names read before.
  bool Has(const std::string& name);

  using Work = std::function<engine::Status(engine::Connection&)>;
  // Runs `work` on a connection to database `name` and answers its status
  // (or why no connection could be made).
  engine::Status With(const std::string& name, const Work& work);

 private:
  engine::Status Client(std::shared_ptr<engine::Client>* client);
  void DropClient(const std::shared_ptr<engine::Client>& client);

  std::mutex mutex_;
  std::shared_ptr<engine::Client> client_;
  bool names_read_ = false;
  std::vector<std::string> names_;
  // Idle connections by database; they belong to client_.
  std::map<std::string, std::vector<std::unique_ptr<engine::Connection>>> idle_;
};

// True when `status` says the engine host went away during the call.
bool HostLost(const engine::Status& status);

}  // namespace qelix::fendrel
