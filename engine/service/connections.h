// The connection table and the event delivery. Functions taking or
// answering entries expect the engine lock to be held, except
// LookupPause() and DeliverEvents(), which must be called without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qelix/engine/kvr.h"
#include "engine/service/engine_state.h"

namespace qelix::service {

// The element with that non-zero id, or nullptr.
ConnectionEntry* FindConnection(uint32_t id);

// The pause after a failed lookup (300 ms), which slows down guessing.
void LookupPause();

// A new connection on one database with a fresh number; nullptr when the
// table is full. `rights` stays 0xFFFFFFFF for the caller to fill.
ConnectionEntry* CreateConnection(uint32_t firstDatabase, std::string_view userName);

// The connection's current database, or nullptr when its index is out of
// range of the catalogue.
DatabaseEntry* CurrentDatabase(const ConnectionEntry& connection);

// An event waiting for delivery once the engine lock is released.
struct PendingEvent {
  std::vector<std::shared_ptr<IKVREvents>> sinks;
  uint32_t event = 0;
  uint32_t param = 0;
  uint32_t param2 = 0;
};
using PendingEvents = std::vector<PendingEvent>;
void DeliverEvents(const PendingEvents& events);

// Closes the connection's databases, queues event 1 for its owner (when
// `events` is given) and frees it.
void DisconnectConnection(ConnectionEntry& connection, PendingEvents* events);

// Frees every connection made over the host's client connection `client`
// (which has gone), closing their databases as Disconnect does, without
// events; a status such a connection set and left is restored. Takes the
// engine lock.
void ReleaseClient(uint64_t client);
// What a build ending on `entry` sets the status to: `remembered` (the
// status at its start), unless the client that set it has gone meanwhile.
// Engine lock held.
uint32_t StatusAfterBuild(DatabaseEntry& entry, uint32_t remembered);

// Queues event 3 for every live instance.
void QueueDatabaseDeleted(PendingEvents* events);

// A file time (100 ns since 1601-01-01 UTC) for now.
uint64_t FileTimeNow();

}  // namespace qelix::service
