#include "shellext/stored/databases.h"

#include <algorithm>
#include <utility>

namespace qelix::fendrel {

namespace {
// Connections kept per database for later calls.
constexpr size_t kKeptPerDatabase = 4;
}  // namespace

bool HostLost(const engine::Status& status) { return status.code() == com::RPC_E_DISCONNECTED; }

Databases::~Databases() {
  // Connections disconnect through their client: they go first.
  idle_.clear();
  client_.reset();
}

engine::Status Databases::Client(std::shared_ptr<engine::Client>* client) {
  std::lock_guard lock(mutex_);
  if (!client_) {
    std::unique_ptr<engine::Client> made;
    if (engine::Status s = engine::Client::ConnectHost(&made); !s.ok()) return s;
    client_ = std::move(made);
  }
  *client = client_;
  return engine::Status::Ok();
}

void Databases::DropClient(const std::shared_ptr<engine::Client>& client) {
  decltype(idle_) dropped;
  {
    std::lock_guard lock(mutex_);
    if (client_ != client) return;
    dropped.swap(idle_);
    client_.reset();
    names_read_ = false;
  }
  // `client` outlives the dropped connections: the caller holds it.
}

engine::Status Databases::Names(std::vector<std::string>* names, bool refresh) {
  std::shared_ptr<engine::Client> client;
  if (engine::Status s = Client(&client); !s.ok()) return s;
  {
    std::lock_guard lock(mutex_);
    if (names_read_ && !refresh && client_ == client) {
      *names = names_;
      return engine::Status::Ok();
    }
  }
  std::vector<std::string> read;
  engine::Status s = client->Catalogue(&read);
  if (!s.ok()) {
    if (HostLost(s)) DropClient(client);
    return s;
  }
  // An enumeration cut short by a lost host ends like a short catalogue;
  // the next call notices the host and reads it again.
  decltype(idle_) dropped;
  {
    std::lock_guard lock(mutex_);
    if (client_ == client) {
      names_ = read;
      names_read_ = true;
      dropped.swap(idle_);
    }
  }
  *names = std::move(read);
  return engine::Status::Ok();
}

bool Databases::Has(const std::string& name) {
  std::vector<std::string> names;
  if (!Names(&names, false).ok()) return false;
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  if (!Names(&names, true).ok()) return false;
  return std::find(names.begin(), names.end(), name) != names.end();
}

engine::Status Databases::With(const std::string& name, const Work& work) {
  std::shared_ptr<engine::Client> client;
  if (engine::Status s = Client(&client); !s.ok()) return s;
  std::unique_ptr<engine::Connection> connection;
  {
    std::lock_guard lock(mutex_);
    auto kept = idle_.find(name);
    if (client_ == client && kept != idle_.end() && !kept->second.empty()) {
      connection = std::move(kept->second.back());
      kept->second.pop_back();
    }
  }
  if (!connection) {
    if (engine::Status s = client->Open(name, &connection); !s.ok()) {
      if (HostLost(s)) DropClient(client);
      return s;
    }
  }
  engine::Status s = work(*connection);
  if (HostLost(s)) {
    connection.reset();
    DropClient(client);
    return s;
  }
  // A connection not kept disconnects after the lock is given back.
  std::lock_guard lock(mutex_);
  if (client_ == client) {
    auto& kept = idle_[name];
    if (kept.size() < kKeptPerDatabase) kept.push_back(std::move(connection));
  }
  return s;
}

}  // namespace qelix::fendrel
