/*
 * Keeps the connection table. Slots freed by Free are reused before the table grows, each live
 * connection carries a non-zero random id, and disconnecting closes every database the connection
 * counted. Events are gathered as PendingEvent entries while the lock is held and sent later by
 * DeliverEvents. ReleaseClient undoes a status a vanished client left on its current database, or
 * hands it to a running build through statusAfterBuild, which StatusAfterBuild consumes.
 */
#include "engine/service/connections.h"

#include <ctime>

#include "engine/base/tick.h"
#include "engine/service/catalogue.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

namespace {

constexpr uint32_t kLookupPauseMs = 300;

// The run-time library's random generator: 15-bit draws from a 32-bit
// linear congruential state.
class Random15 {
 public:
  explicit Random15(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return (state_ >> 16) & 0x7FFF;
  }

 private:
  uint32_t state_;
};

}  // namespace

void ConnectionEntry::Free() {
  search = {};
  currentRecord.reset();
  currentRecordNo = 0;
  currentRecordDb = 0;
  owner = nullptr;
  client = 0;
  statusBefore.reset();
  statusWritten = 0;
  userName.clear();
  databaseCount = 0;
  databases.fill(0);
  // Rights go back to all bits set and id to 0, which marks the slot free for CreateConnection and
  // invisible to FindConnection.
  rights = 0xFFFFFFFF;
  id = 0;
}

ConnectionEntry* FindConnection(uint32_t id) {
  // Id 0 marks a free slot, so it must never match.
  if (id == 0) return nullptr;
  for (ConnectionEntry& c : State().connections)
    if (c.id == id) return &c;
  return nullptr;
}

void LookupPause() { base::SleepMs(kLookupPauseMs); }

uint64_t FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 -> 1970 in 100 ns
  return kEpochDifference + static_cast<uint64_t>(ts.tv_sec) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

ConnectionEntry* CreateConnection(uint32_t firstDatabase, std::string_view userName) {
  EngineState& s = State();
  ConnectionEntry* slot = nullptr;
  for (ConnectionEntry& c : s.connections) {
    if (c.id == 0) {
      slot = &c;
      break;
    }
  }
  // Without a free slot, the table may still grow up to kMaxConnections.
  if (!slot && s.connections.size() >= kMaxConnections) return nullptr;

  Random15 random(base::TickCount());
  uint32_t id;
  do {
    uint32_t r1 = random.Next();
    uint32_t r2 = random.Next();
    // Two 15-bit draws give an id below 2^31, and adding 1 keeps it non-zero. Draws repeat until
    // no live connection has the id.
    id = r1 + r2 * 65536 + 1;
  } while (FindConnection(id));

  if (!slot) slot = &s.connections.emplace_back();
  slot->databases.fill(0);
  slot->databases[0] = firstDatabase;
  slot->databaseCount = 1;
  slot->rights = 0xFFFFFFFF;
  slot->currentRecord = std::make_unique<storage::RecordObject>();
  // Names longer than 255 bytes are cut.
  slot->userName = std::string(userName.substr(0, 255));
  slot->connectTime = FileTimeNow();
  slot->owner = nullptr;
  slot->client = 0;
  slot->statusBefore.reset();
  slot->statusWritten = 0;
  slot->id = id;
  return slot;
}

DatabaseEntry* CurrentDatabase(const ConnectionEntry& connection) {
  EngineState& s = State();
  if (connection.databaseCount == 0 || connection.databases[0] >= s.catalogue.size()) return nullptr;
  return s.catalogue[connection.databases[0]].get();
}

void DeliverEvents(const PendingEvents& events) {
  for (const PendingEvent& e : events)
    for (const auto& sink : e.sinks) sink->Notify(e.event, e.param, e.param2);
}

void DisconnectConnection(ConnectionEntry& connection, PendingEvents* events) {
  for (uint32_t k = 0; k < connection.databaseCount; ++k) CloseDatabase(connection.databases[k]);
  if (events && connection.owner)
    events->push_back({connection.owner->Sinks(), KVR_EVENT_DISCONNECTED, connection.id, 0});
  connection.Free();
}

void ReleaseClient(uint64_t client) {
  if (client == 0) return;
  EngineLock lock = LockEngine();
  for (ConnectionEntry& c : State().connections) {
    if (c.id == 0 || c.client != client) continue;
    DatabaseEntry* current = CurrentDatabase(c);
    if (current && c.statusBefore) {
      // The status is restored only if it is still what this connection wrote. Otherwise, while an
      // index or vocabulary build runs, the status that build should end with is remembered for
      // StatusAfterBuild.
      if (current->status == c.statusWritten) {
        current->status = *c.statusBefore;
      } else if (current->indexThreadMarker != 0 || current->vocabularyThreadMarker != 0) {
        current->statusAfterBuild = *c.statusBefore;
      }
    }
    DisconnectConnection(c, nullptr);
  }
}

uint32_t StatusAfterBuild(DatabaseEntry& entry, uint32_t remembered) {
  // The reset makes the override apply to one build's end only.
  const uint32_t status = entry.statusAfterBuild.value_or(remembered);
  entry.statusAfterBuild.reset();
  return status;
}

void QueueDatabaseDeleted(PendingEvents* events) {
  for (KVRFlat* instance : State().instances)
    events->push_back({instance->Sinks(), KVR_EVENT_DATABASE_DELETED, 0, 0});
}

}  // namespace qelix::service
