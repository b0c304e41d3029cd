// The engine's process-wide state: the database catalogue (`SNL`), the
// connection table, the live KVRFlat instances and the server parameters.
//
// Everything here is guarded by one lock, EngineState::mutex: take it
// (EngineLock) before reading or changing any table or entry, and never
// sleep or call out to a client while holding it. Catalogue entries live
// behind unique_ptr, so an entry keeps its address while others come and
// go; its catalogue index (its position) changes when an entry before it is
// removed, and removal renumbers the indices that connections hold.
//
// Names and paths in entries are Windows-1251 (the engine's inner text);
// file-system calls take FsPath(entry.path).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/index/index_handle.h"
#include "engine/search/results.h"
#include "engine/storage/attached_data.h"
#include "engine/storage/contents_codec.h"
#include "engine/storage/database_files.h"
#include "engine/storage/record_object.h"
#include "qelix/engine/handshake.h"

namespace qelix::vocab {
class Vocabulary;
}

namespace qelix::service {

class KVRFlat;

inline constexpr size_t kMaxNameLength = 255;  // catalogue names and paths
inline constexpr uint32_t kMaxConnectionDatabases = 16;
inline constexpr size_t kMaxConnections = 0xFFFC001;

// One catalogue entry and, while open, the database's in-memory state.
struct DatabaseEntry {
  std::string name;  // unique, compared case-sensitively
  std::string path;  // full path of the main data file
  // The database's files, tables and header record (the `initialRecord`,
  // present while open).
  std::unique_ptr<storage::DatabaseFiles> files;
  // The attached data storage (".mds") while open; none when it could not
  // be opened (methods_data.cpp).
  std::unique_ptr<storage::AttachedData> attachedData;
  uint32_t userCount = 0;  // the files are open while above 0
  uint32_t flags = 0;      // `Flags`: 0x10 keeps the entry out of the saved catalogue
  uint32_t status = 0;     // KVR_FLAG_* bits, in memory only
  uint32_t stage = 0;      // stage of the running background operation

  // Background builds: each thread runs while its marker is non-zero and
  // stops when TerminateOperation clears it.
  std::atomic<uint32_t> indexThreadMarker{0};
  std::atomic<uint32_t> indexProgress{0};
  std::atomic<uint32_t> vocabularyThreadMarker{0};
  std::atomic<uint32_t> vocabularyProgress{0};
  // The status a build puts back when it ends, in place of the one it found
  // at its start: set when the client that had changed the status went away
  // while the build ran (the build would otherwise restore that client's
  // bits, and the database would stay locked with nobody to unlock it).
  std::optional<uint32_t> statusAfterBuild;
  // The open index (database_index.h), shared by every search on it;
  // null while none is open. Closed with the files and before anything
  // rewrites the index file.
  std::shared_ptr<const index::IndexHandle> index;
  // The global vocabulary while attached to this database (methods_vocab.cpp).
  std::shared_ptr<const vocab::Vocabulary> vocabulary;

  bool is_open() const { return userCount > 0 && files && files->is_open(); }
  storage::RecordObject* header_record() { return files ? files->header_record() : nullptr; }
};

// One element of the connection table; id 0 marks a free element.
struct ConnectionEntry {
  uint32_t id = 0;
  std::array<uint32_t, kMaxConnectionDatabases> databases{};  // catalogue indices; [0] is current
  uint32_t databaseCount = 0;
  uint32_t rights = 0xFFFFFFFF;
  uint64_t connectTime = 0;  // file time, UTC
  std::string userName;      // at most 255 characters
  KVRFlat* owner = nullptr;  // target of this connection's events; not counted
  // The host's number of the client connection that made it (0 in
  // process): when that client goes, so does this connection.
  uint64_t client = 0;
  // The current database's status before this connection first set
  // "Status", and what it set last: a client that dies between setting and
  // restoring the status has it restored for it.
  std::optional<uint32_t> statusBefore;
  uint32_t statusWritten = 0;
  // The working record (ReadRecord fills it, WriteRecord stores it).
  std::unique_ptr<storage::RecordObject> currentRecord;
  // The record ReadRecord read last: its number in its database and the
  // database's position among `databases`.
  uint32_t currentRecordNo = 0;
  uint32_t currentRecordDb = 0;
  // The last search's results and the saved-result slots (methods_search.cpp).
  search::SearchState search;

  // Releases the working state in the documented order and marks the
  // element free.
  void Free();
};

struct ServerParameters {
  std::string defPath;  // folder for databases given without a folder; ends with '/'
  uint32_t indexLoadMode = 0;
  uint32_t vectorStopThreshold = 65535;
  uint32_t resultThreshold = 65535;
};

struct EngineState {
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<DatabaseEntry>> catalogue;
  std::deque<ConnectionEntry> connections;  // grows; freed elements are reused
  std::vector<KVRFlat*> instances;          // live KVRFlat objects
  ServerParameters parameters;
  base::HandshakeKeys handshakeKeys = base::kDefaultHandshakeKeys;
  bool parametersLoaded = false;
  // Encodes record contents through the global vocabulary; installed while
  // one is loaded, otherwise records keep text pages.
  storage::ContentsCodec* contentsCodec = nullptr;
};

EngineState& State();
// A marker for a new background operation of any database; never 0, which
// asks a running operation to stop.
uint32_t NewThreadMarker();
using EngineLock = std::unique_lock<std::recursive_mutex>;
inline EngineLock LockEngine() { return EngineLock(State().mutex); }

}  // namespace qelix::service
