/*
 * Builds one database from a list of source folders on the calling thread. It connects to the
 * engine, locks and clears the database, then walks the sources up to three times: a counting
 * pass, a storing pass only when something is to be stored, and a writing pass that extracts each
 * document's text through the binding and writes it as a record. Then it writes the statistics,
 * runs the vocabulary and index phases, restores the database status and reports failures.
 * Progress, log and cancel flag belong to the caller. Stop sets that flag, so every later step is
 * skipped and the run ends as a failure.
 */
#include "creator/creation.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/text/text.h"
#include "creator/creator_log.h"
#include "creator/engine_values.h"
#include "creator/index_phases.h"
#include "creator/source_paths.h"

namespace qelix::creator {
namespace {

using Clock = std::chrono::steady_clock;

// How long a creation waits for a database another client has locked.
constexpr uint32_t kLockedWaitMs = 20000;
// Walk-pass bits: 0x01 is a pass that writes, 0x08 / 0x10 make it store files.
constexpr uint32_t kPassWrites = 0x01;
// The walk's pass value also carries the settings bits kStorePictures and kStoreSources, and
// HandleFile tests both kinds of bit in it.
constexpr uint32_t kPassStoresAll = 0x08;
constexpr uint32_t kPassStoresPictures = 0x10;

// Milliseconds truncated to 32 bits, as the statistics store them.
uint32_t Elapsed(Clock::time_point since) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Names and text from the binding are Windows-1251; the engine, the progress reports and the
// values written take UTF-8.
std::string Utf8(std::string_view cp1251) { return text::Cp1251ToUtf8(cp1251); }

// One creation run; it keeps references to the caller's settings, binding, progress and cancel
// flag, which must outlive it.
class Creation {
 public:
  Creation(const CreationSettings& settings, const draxil::Binding& draxil,
           CreationProgress& progress, std::atomic<bool>& cancel)
      : settings_(settings), draxil_(draxil), progress_(progress), cancel_(cancel) {}

  bool Run(const EngineFactory& engine_factory);
  const CreationCounters& counters() const { return counters_; }

 private:
  bool Cancelled() const { return cancel_.load(); }
  // The error is reported before the flag is set, so a failure and the Stop button end the same
  // way, and Run then returns false.
  void Stop(const std::string& message) {
    progress_.Error(message);
    cancel_ = true;
  }
  uint32_t DWValue(uint32_t code) { return db_->DWValue(code); }
  void SetString(const std::string& name, const std::string& utf8) {
    db_->SetValue(name, Variant::String(utf8));
  }
  void SetNumber(const std::string& name, int32_t value) { db_->SetValue(name, Variant::I4(value)); }
  // The engine answers a save with success whatever happened; whether the
  // files were written is its own value. Only the last save counts: a good
  // one writes everything the failed ones missed.
  void Save() {
    client_->flat().SaveDataBase(db_->id(), 0);
    // Each save overwrites unsaved_, so a later good save clears an earlier failure.
    unsaved_ = DWValue(engine::value::kSaveFailed) != 0;
  }

  bool Connect(const EngineFactory& engine_factory);
  void PrepareDatabase();
  void ReconcileFlags();
  uint32_t WalkSources(const std::string& list, uint32_t pass);
  bool WalkFolder(const std::string& folder, const std::string& root, const std::string& alias,
                  uint32_t pass);
  // Whether the walk enters the folder `path` (Windows-1251, no trailing
  // separator) met as `item`.
  bool EntersFolder(const std::string& path, const draxil::FindItem& item);
  void HandleFile(const std::string& path, const draxil::FindItem& item, int handle,
                  const std::string& root, const std::string& alias, uint32_t pass);
  void StoreFile(const std::string& path, uint32_t size, int handle);
  void WriteDocument(const std::string& path, const draxil::FindItem& item, int handle,
                     const std::string& root, const std::string& file_name);
  void CheckDiskSpace();
  void WriteStatistics();
  void ReportFailures();

  const CreationSettings& settings_;
  const draxil::Binding& draxil_;
  CreationProgress& progress_;
  std::atomic<bool>& cancel_;

  std::unique_ptr<engine::Client> client_;
  bool unsaved_ = false;  // the last save could not write the database's files
  std::unique_ptr<engine::Connection> db_;
  uint32_t status_ = 0;  // "Status" as read at the start, restored at the end

  // Starts as the settings' flags; ReconcileFlags may change the store bits from the database's
  // stored value.
  uint32_t flags_ = 0;
  std::string extensions_;        // Windows-1251, as the library answers it
  // Folders entered in the current root's walk, by device and inode, when
  // links are followed.
  std::set<std::pair<dev_t, ino_t>> visited_;
  std::string sources_;           // Windows-1251
  // Index i matches counters_.per_type[i], which WriteStatistics writes as the type count numbered
  // i + 1.
  std::vector<uint32_t> type_codes_;
  CreationCounters counters_;
  uint32_t write_ms_ = 0, vocabulary_ms_ = 0, index_ms_ = 0;
};

bool Creation::Connect(const EngineFactory& engine_factory) {
  std::string message;
  if (!ConnectEngine(engine_factory, &client_, &message)) {
    Stop(message);
    return false;
  }
  // A database a killed creator had locked is let go by the engine host
  // when it sees that client's socket close, or, when a build was running
  // for it, when that build ends; wait for that, and only for that, before
  // giving up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockedWaitMs);
  // Retries every 100 ms, up to 20 s, only while the engine reports the database's status with
  // KVR_FLAG_NOREAD; any other failure, the deadline or the cancel flag stops the run at once.
  while (!client_->Create(settings_.base_path, settings_.base_name, &db_).ok()) {
    const bool locked = client_->DWValueByName(settings_.base_name, engine::value::kStatus) & KVR_FLAG_NOREAD;
    if (!locked || std::chrono::steady_clock::now() >= deadline || cancel_) {
      Stop("Can't create new database!");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void Creation::PrepareDatabase() {
  static const char* kCantDelete =
      "Can't delete records from database! May be database is locked or you have not enough "
      "access rights.";
  uint32_t records = 0;
  db_->RecordCount(&records);
  Variant status;
  db_->Value(engine::value_name::kStatus, &status);
  status_ = NumberOf(status);
  // A status that already has NOREAD means another run holds the database; Stop returns here,
  // leaving Status unchanged.
  if (status_ & KVR_FLAG_NOREAD) return Stop(kCantDelete);
  // status_ keeps the status without these bits, so Run can write it back at the end, after a
  // cancel too.
  SetNumber(engine::value_name::kStatus, static_cast<int32_t>(status_ | KVR_FLAG_NOREAD | KVR_FLAG_RUNNING));
  client_->flat().TerminateOperation(db_->id(), engine::operation::kDisconnectOthers, 0);
  // The others are disconnected before the clear; a nonzero result from the clear stops the run.
  if (client_->flat().ClearDataBase(db_->id(), 0) != 0) Stop(kCantDelete);
}

// When the database holds creation flags, this run drops kStoreSources if they have it and takes
// kStorePictures from them, whatever the settings say: held kStoreSources|kStorePictures with
// settings kStoreSources give kStorePictures alone. When it holds none, the settings' flags are
// stored.
void Creation::ReconcileFlags() {
  Variant stored;
  if (db_->Value(engine::value_name::kCreationFlags, &stored).ok() && stored.IsNumber()) {
    const uint32_t held = NumberOf(stored);
    if (held & kStoreSources) flags_ &= ~kStoreSources;
    flags_ = (flags_ & ~kStorePictures) | (held & kStorePictures);
  } else {
    SetNumber(engine::value_name::kCreationFlags, static_cast<int32_t>(flags_));
  }
}

uint32_t Creation::WalkSources(const std::string& list, uint32_t pass) {
  // documents_met grows only in WriteDocument, so the result is the number of documents tried in
  // this call, zero for counting and storing passes.
  const uint32_t met_before = counters_.documents_met;
  std::string aliases;
  int position = 0, walked = 0, named = 0;
  for (const std::string& item : SplitSources(list)) {
    ++position;
    std::string root = item;
    if (root.back() != '/' && root.back() != '\\') root += '/';
    const std::string alias = RootAlias(position);
    // Links are tracked per root: a folder reached under two roots is walked under each.
    visited_.clear();
    draxil::FindItem rootItem{};
    rootItem.attributes = draxil::kAttrDirectory;
    // Registers the root's own device and inode, so a link pointing back at the root is not walked
    // again; the result does not matter.
    EntersFolder(root.substr(0, root.size() - 1), rootItem);
    // The database's own stored files are walked too; a new database has
    // none, and they are not a source the user named.
    const bool own_files = item == std::string(kStoredFilesPrefix) + text::Utf8ToCp1251(settings_.base_name);
    if (!own_files) ++named;
    if (!Cancelled()) {
      if (WalkFolder(root, root, alias, pass)) {
        if (!own_files) ++walked;
      } else if (!own_files && !(pass & kPassWrites)) {
        // Said once, by the counting walk.
        ++counters_.roots_unreadable;
        AppendLog(settings_.log_path, "Can't read source " + item + "\n");
        progress_.File("Can't read source " + Utf8(item));
      }
    }
    std::string value = item;
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    SetString(engine::value_name::kRootPrefix + std::to_string(position), Utf8(value));
    aliases += alias + ";";
  }
  // Each alias followed by ";"; WriteStatistics later overwrites this with the source list.
  SetString(engine::value_name::kCreationPath, aliases);
  // The run stops only when at least one named source exists and none could be read; a list
  // holding only the database's own files never stops here.
  if (named > 0 && walked == 0 && !Cancelled() && !(pass & kPassWrites))
    Stop("None of the sources could be read! Check the paths: " + Utf8(list));
  return counters_.documents_met - met_before;
}

// `folder` ends with a separator. The result is false only when the search cannot be opened;
// nested folders' results are ignored.
bool Creation::WalkFolder(const std::string& folder, const std::string& root,
                          const std::string& alias, uint32_t pass) {
  if (!(pass & kPassWrites) && folder.size() < 36) progress_.File(Utf8(folder));
  draxil::FindItem item{};
  const std::string pattern = folder + "*.*";
  const int handle = draxil_.FindFirstFileAdv(pattern.c_str(), &item, &client_->flat(), db_->id());
  if (handle == 0) return false;
  do {
    // The binding's name field may come without a terminator; the last byte is forced to zero.
    item.name[sizeof item.name - 1] = '\0';
    const std::string name = item.name;
    if (name == "." || name == ".." || name.empty()) continue;
    // A zip file is entered like a folder when "zip" is one of the listed extensions; it bypasses
    // EntersFolder, so link checks do not apply to it.
    const bool zip = name.size() > 4 && HasListedExtension(name, "zip") &&
                     HasListedExtension("x.zip", extensions_);
    if (item.attributes & draxil::kAttrDirectory) {
      if (EntersFolder(folder + name, item)) WalkFolder(folder + name + "/", root, alias, pass);
    } else if (zip) {
      WalkFolder(folder + name + "/", root, alias, pass);
    } else {
      HandleFile(folder + name, item, handle, root, alias, pass);
    }
  } while (!Cancelled() && draxil_.FindNextFileAdv(handle, &item));
  draxil_.FindCloseAdv(handle);
  return true;
}

bool Creation::EntersFolder(const std::string& path, const draxil::FindItem& item) {
  // Without following links, link folders (reparse points) are never entered; other folders are
  // always entered.
  if (!settings_.follow_links) return !(item.attributes & draxil::kAttrReparsePoint);
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  struct stat st {};
  // Stored and archive folders are not in the file system; they hold no links.
  if (::stat(Utf8(native).c_str(), &st) != 0) return true;
  // A folder already seen in this root's walk is refused, which breaks link cycles.
  return visited_.insert({st.st_dev, st.st_ino}).second;
}

void Creation::HandleFile(const std::string& path, const draxil::FindItem& item, int handle,
                          const std::string& root, const std::string& alias, uint32_t pass) {
  if (settings_.skip_file && settings_.skip_file(path)) return;
  const uint64_t size = (static_cast<uint64_t>(item.sizeHigh) << 32) | item.sizeLow;
  const bool stored_file = path.starts_with(kStoredFilesPrefix);
  const bool store_all = (pass & kPassStoresAll) != 0;
  // Pictures count when either picture bit is in the pass; stored copies are never stored again,
  // only ones from the file system.
  const bool store_picture = (pass & (kPassStoresPictures | kStorePictures)) && !stored_file &&
                             IsPictureName(item.name);
  const bool counting = !(pass & kPassWrites);
  const bool storing = !counting && (pass & (kPassStoresAll | kPassStoresPictures));

  // Files at or above kStoreLimit are neither counted nor stored, though they may still be indexed
  // below.
  if ((store_all || store_picture) && size < engine::stored::kStoreLimit) {
    if (counting) counters_.bytes_to_store += size;
    else if (storing) StoreFile(path, static_cast<uint32_t>(size), handle);
  }
  // The storing pass writes no documents; the writing pass does that.
  if (storing) return;
  // Files outside the extension list and names beginning with '~' are never indexed.
  if (!HasListedExtension(item.name, extensions_) || item.name[0] == '~') return;
  if (counting) {
    ++counters_.documents_found;
    counters_.bytes_found += size;
    return;
  }
  // The record's name is the alias plus the path below the root: root "/src/" and "/src/a/b.doc"
  // give alias + "a/b.doc".
  WriteDocument(path, item, handle, root, alias + path.substr(root.size()));
}

void Creation::StoreFile(const std::string& path, uint32_t size, int handle) {
  std::vector<uint8_t> bytes(size);
  // A failed read logs only the path and does not count in files_not_stored.
  if (draxil_.ReadFileToBufferFromFF(handle, bytes.data(), size) == 0) {
    AppendLog(settings_.log_path, path + "\n");
    return;
  }
  progress_.File(Utf8(path));
  const engine::Status stored = db_->StoreFile(Utf8(path), engine::stored::kBlockSource, bytes);
  if (!stored.ok()) {
    // Not stored means not indexed either: the document walk reads the stored copies.
    ++counters_.files_not_stored;
    AppendLog(settings_.log_path, "Can't store " + path + ": " + stored.message() + "\n");
    return;
  }
  counters_.bytes_stored += size;
  // The gauge runs over the bytes the counting pass found to store.
  progress_.Gauge(Permille(counters_.bytes_stored, counters_.bytes_to_store));
}

void Creation::WriteDocument(const std::string& path, const draxil::FindItem& item, int handle,
                             const std::string& root, const std::string& file_name) {
  // Counted before any check, so a failed or skipped document still counts as met.
  ++counters_.documents_met;
  progress_.File(Utf8(path));
  progress_.Gauge(Permille(counters_.bytes_done, counters_.bytes_found));
  // A document of 4 GiB or more cannot be handed to a reader in one buffer.
  if (item.sizeHigh != 0) {
    AppendLog(settings_.log_path, path + "\n");
    return;
  }
  const uint32_t size = item.sizeLow;
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  draxil::RetrievalRequest request{};
  draxil::CopyField(request.path, sizeof request.path, path);
  // A root too long for the field leaves only the document's own folder.
  if (root.size() < sizeof request.descriptionRoot)
    draxil::CopyField(request.descriptionRoot, sizeof request.descriptionRoot, root);
  request.size = size;
  request.buffer = buffer.data();
  request.findHandle = handle;
  // Only when pictures are stored does the binding get the engine and connection.
  if (flags_ & kStorePictures) {
    request.engine = &client_->flat();
    request.connectionId = db_->id();
  }
  // Read before the extraction, so it holds the data-record count as it stood before this
  // document.
  const uint32_t pict_base = DWValue(engine::value::kDataRecords);
  const int failed = draxil_.RetrieveText(&request, flags_);
  buffer.back() = '\0';
  const std::string text(buffer.data());
  // A failed extraction or empty text logs the path only and is not counted in documents_failed.
  if (failed != 0 || text.empty()) {
    AppendLog(settings_.log_path, path + "\n");
    return;
  }
  namespace member = engine::member;
  engine::Document document;
  document.contents = Utf8(text);
  auto add = [&](const std::string& name, Variant value) { document.members.emplace_back(name, std::move(value)); };
  add(member::kType, Variant::I4(static_cast<int32_t>(request.typeCode)));
  add(member::kPictBase, Variant::I4(static_cast<int32_t>(pict_base)));
  add(member::kAutoPages, Variant::I4(request.autoPages));
  add(member::kSize, Variant::I4(static_cast<int32_t>(size)));
  const std::string doc_class = DocClass(file_name);
  if (!doc_class.empty()) add(member::kDocClass, Variant::String(Utf8(doc_class)));
  add(member::kFileName, Variant::String(Utf8(file_name)));
  add(member::kCreateTime, Variant::String(FormatFileTime(item.creationTime)));
  add(member::kWriteTime, Variant::String(FormatFileTime(item.lastWriteTime)));
  add(member::kAccessTime, Variant::String(FormatFileTime(item.lastAccessTime)));
  // Clamped to 0..kMaxMembers, so a bad count from the binding cannot read outside the array.
  const int members = std::clamp(request.memberCount, 0, draxil::kMaxMembers);
  for (int i = 0; i < members; ++i) {
    draxil::RequestMember& m = request.members[i];
    m.name[sizeof m.name - 1] = '\0';
    m.value[sizeof m.value - 1] = '\0';
    add(Utf8(m.name), Variant::String(Utf8(m.value)));
  }
  if (const engine::Status written = db_->WriteDocument(document); !written.ok()) {
    ++counters_.documents_failed;
    AppendLog(settings_.log_path, "Can't write " + path + ": " + written.message() + "\n");
    progress_.File("Can't write " + Utf8(path));
    return;
  }
  counters_.bytes_done += size;
  // A type code not in the binding's list is counted in no slot.
  for (size_t i = 0; i < type_codes_.size(); ++i) {
    if (type_codes_[i] == request.typeCode) {
      ++counters_.per_type[i];
      break;
    }
  }
  ++counters_.documents_written;
}

void Creation::CheckDiskSpace() {
  // Twice the main file's size must be free: a 300 MB file on a disk with 400 MB free asks to
  // release 200 Mb.
  const uint64_t needed =
      2 * db_->DWValue64(engine::value::kMainFileSizeLow, engine::value::kMainFileSizeHigh);
  // The folder of the database file, or the nearest folder above it that exists.
  std::string folder = settings_.base_path;
  struct statvfs disk {};
  while (!Cancelled()) {
    while (!folder.empty() && statvfs(folder.c_str(), &disk) != 0) {
      const size_t slash = folder.find_last_of('/');
      // Climbs one folder at a time; "/db" becomes "/".
      folder = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
      // When even "/" cannot be read, the check is given up without asking.
      if (folder == "/" && statvfs("/", &disk) != 0) return;
    }
    if (folder.empty()) return;
    // Blocks available to an unprivileged user times the fragment size.
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (free >= needed) return;
    char message[700];
    std::snprintf(message, sizeof message,
                  "Not enough free spcace on the disk %s. Release at least %d Mb of disk space "
                  "and press OK to continue or Cancel to terminate operation.",
                  folder.c_str(), static_cast<int>((needed - free) >> 20));
    // OK checks again from the folder reached; Cancel sets the flag, which ends the loop.
    if (!progress_.AskOkCancel(message)) cancel_ = true;
  }
}

void Creation::WriteStatistics() {
  namespace name = engine::value_name;
  // Replaces the alias list the walks wrote; with stored sources the path is left empty.
  SetString(name::kCreationPath, (flags_ & kStoreSources) ? std::string() : settings_.source_list);
  db_->SetValue(name::kDocumentsSize, Variant::R8(static_cast<double>(counters_.bytes_done)));
  SetNumber(name::kCreationTime, static_cast<int32_t>(write_ms_));
  for (size_t i = 0; i < counters_.per_type.size(); ++i)
    SetNumber(name::kTypeCountPrefix + std::to_string(i + 1), static_cast<int32_t>(counters_.per_type[i]));
  SetNumber(name::kVocabularyTime, static_cast<int32_t>(vocabulary_ms_));
  SetNumber(name::kIndexTime, static_cast<int32_t>(index_ms_));
  // This last save decides unsaved_ before the database is closed.
  Save();
}

// Documents the engine refused are not in the database: the run says how
// many, and does not end as a success.
void Creation::ReportFailures() {
  if (unsaved_) {
    const char* message = "The database could not be saved! The engine's log names the files.";
    AppendLog(settings_.log_path, std::string(message) + "\n");
    progress_.Error(message);
  }
  if (counters_.documents_failed == 0 && counters_.files_not_stored == 0) return;
  char message[256];
  std::snprintf(message, sizeof message,
                "%u document(s) could not be written and %u source file(s) could not be stored; "
                "their names are in the log.",
                counters_.documents_failed, counters_.files_not_stored);
  AppendLog(settings_.log_path, std::string(message) + "\n");
  progress_.Error(message);
}

bool Creation::Run(const EngineFactory& engine_factory) {
  AppendLog(settings_.log_path, "Creation started...\n");
  flags_ = settings_.flags;
  sources_ = text::Utf8ToCp1251(settings_.source_list);
  const char* capabilities = nullptr;
  draxil_.GetCapabilities(&capabilities);
  // Empty settings take the binding's capability list.
  extensions_ = settings_.extensions.empty() ? std::string(capabilities ? capabilities : "")
                                             : text::Utf8ToCp1251(settings_.extensions);
  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int code_count = draxil_.GetDocTypes(&codes, &string_id, &bitmap_id);
  if (codes) {
    // At most 100 codes are kept; the array is freed with the binding's GlobalFree.
    type_codes_.assign(codes, codes + std::clamp(code_count, 0, 100));
    draxil_.GlobalFree(codes);
  }
  counters_.per_type.assign(type_codes_.size(), 0);

  if (Connect(engine_factory)) PrepareDatabase();
  if (db_ && !Cancelled()) {
    const Clock::time_point start = Clock::now();
    progress_.Operation("Navigating...");
    progress_.File("");
    SetString(engine::value_name::kCreationPath, (flags_ & kStoreSources) ? std::string() : settings_.source_list);
    Save();
    ReconcileFlags();
    std::string walk = WalkList(sources_, text::Utf8ToCp1251(settings_.base_name),
                                (flags_ & kStoreSources) != 0);

    // The counting pass carries only settings bits, never kPassWrites, so it only counts documents
    // and bytes to store.
    WalkSources(walk, flags_ & (kStorePictures | kStoreSources));
    if (counters_.bytes_to_store > 0 && !Cancelled()) {
      char message[128];
      std::snprintf(message, sizeof message, "Writing sources to database (%d Mb)...",
                    static_cast<int>(counters_.bytes_to_store >> 20));
      progress_.Operation(message);
      progress_.Bitmap(kBitmapWriting);
      progress_.Gauge(0);
      // Stored sources store every file below the limit; otherwise only pictures.
      WalkSources(walk, (flags_ & kStorePictures) |
                            ((flags_ & kStoreSources) ? (kPassStoresAll | kPassWrites)
                                                      : (kPassStoresPictures | kPassWrites)));
    }
    // With stored sources the writing pass walks the stored copies under the database's own prefix
    // instead of the originals.
    if (flags_ & kStoreSources) {
      walk = std::string(kStoredFilesPrefix) + text::Utf8ToCp1251(settings_.base_name);
      sources_ = walk;
    }
    uint32_t met = 0;
    if (!Cancelled() && counters_.documents_found > 0) {
      char message[128];
      std::snprintf(message, sizeof message, "Creating database  (%u documents)...",
                    counters_.documents_found);
      progress_.Operation(message);
      progress_.Bitmap(kBitmapWriting);
      progress_.Gauge(0);
      // met counts documents tried, and the index phase needs it above zero.
      met = WalkSources(walk, (flags_ & kStorePictures) | kPassWrites);
    }
    write_ms_ = Elapsed(start);
    SetString(engine::value_name::kCreationFilter, Utf8(extensions_));
    Save();
    uint32_t records = 0, pages = engine::page_count::kStoragePages;
    db_->RecordCount(&records);
    client_->page().GetPageCount(db_->id(), &pages);
    if (records == 0 || pages == 0) {
      // nothing_written marks an empty result only when the user had not already cancelled;
      // setting the flag skips every later phase.
      counters_.nothing_written = !Cancelled();
      cancel_ = true;
    }

    if (!Cancelled()) CheckDiskSpace();
    const IndexPhase phase{*db_, settings_.poll_interval_ms, progress_, cancel_};
    if (!Cancelled()) vocabulary_ms_ = RunVocabularyPhase(phase);
    if (!Cancelled() && records > 0 && pages > 0 && met > 0)
      index_ms_ = RunIndexPhase(phase, (flags_ & kIndexOption3) != 0);
    Save();
    WriteStatistics();
  }
  if (db_) {
    // The original status is restored even after a cancel or failure.
    SetNumber(engine::value_name::kStatus, static_cast<int32_t>(status_));
    db_.reset();
    // Disconnecting closes the database, which writes its tables once more.
    uint32_t close_failed = 0;
    // Queried by name after the disconnect, since closing writes the tables again and can fail
    // too.
    client_->flat().GetDWValueByName(settings_.base_name, engine::value::kSaveFailed, &close_failed);
    unsaved_ = unsaved_ || close_failed != 0;
  }
  client_.reset();
  ReportFailures();
  AppendLog(settings_.log_path, "Creation finished.\n");
  // Refused documents or files fail the run even when it otherwise completed.
  const bool success = !Cancelled() && !unsaved_ && counters_.documents_failed == 0 &&
                       counters_.files_not_stored == 0;
  progress_.End(success);
  return success;
}

}  // namespace

bool ConnectEngine(const EngineFactory& factory, std::unique_ptr<engine::Client>* client,
                   std::string* message) {
  std::shared_ptr<IKVRFlat> flat;
  const HRESULT hr = factory(&flat);
  // A nonzero result or a null object fails with the result's hex code in the message.
  if (hr != 0 || !flat) {
    *message = "Can't run server or get connection to remote serever! Error " + engine::HexCode(hr);
    return false;
  }
  if (const engine::Status s = engine::Client::FromObject(std::move(flat), client); !s.ok()) {
    *message = s.message();
    return false;
  }
  return true;
}

bool RunCreation(const CreationSettings& settings, const EngineFactory& engine,
                 const draxil::Binding& draxil, CreationProgress& progress,
                 std::atomic<bool>& cancel, CreationCounters* counters) {
  Creation creation(settings, draxil, progress, cancel);
  const bool success = creation.Run(engine);
  // Counters are copied on failure too, so a caller can show what was done before the stop.
  if (counters) *counters = creation.counters();
  return success;
}

}  // namespace qelix::creator
