#include "creator/creation.h"

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/text/text.h"
#include "creator/creator_log.h"
#include "creator/engine_values.h"
#include "creator/index_phases.h"
#include "creator/source_paths.h"
#include "qelix/engine/handshake.h"

namespace qelix::creator {
namespace {

using Clock = std::chrono::steady_clock;

// Walk-pass bits: 0x01 is a pass that writes, 0x08 / 0x10 make it store files.
constexpr uint32_t kPassWrites = 0x01;
constexpr uint32_t kPassStoresAll = 0x08;
constexpr uint32_t kPassStoresPictures = 0x10;

uint32_t Elapsed(Clock::time_point since) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string Utf8(std::string_view cp1251) { return text::Cp1251ToUtf8(cp1251); }

class Creation {
 public:
  Creation(const CreationSettings& settings, const draxil::Binding& draxil,
           CreationProgress& progress, std::atomic<bool>& cancel)
      : settings_(settings), draxil_(draxil), progress_(progress), cancel_(cancel) {}

  bool Run(const EngineFactory& engine_factory);
  const CreationCounters& counters() const { return counters_; }

 private:
  bool Cancelled() const { return cancel_.load(); }
  void Stop(const std::string& message) {
    progress_.Error(message);
    cancel_ = true;
  }
  uint32_t DWValue(uint32_t code) {
    uint32_t value = 0;
    engine_.flat->GetDWValue(id_, code, &value);
    return value;
  }
  void SetString(const char* name, const std::string& utf8) {
    engine_.flat->SetValue(id_, name, Variant::String(utf8));
  }

  bool Connect(const EngineFactory& engine_factory);
  void PrepareDatabase();
  void ReconcileFlags();
  uint32_t WalkSources(const std::string& list, uint32_t pass);
  void WalkFolder(const std::string& folder, const std::string& root, const std::string& alias,
                  uint32_t pass);
  void HandleFile(const std::string& path, const draxil::FindItem& item, int handle,
                  const std::string& root, const std::string& alias, uint32_t pass);
  void StoreFile(const std::string& path, uint32_t size, int handle);
  void WriteDocument(const std::string& path, const draxil::FindItem& item, int handle,
                     const std::string& file_name);
  void CheckDiskSpace();
  void WriteStatistics();

  const CreationSettings& settings_;
  const draxil::Binding& draxil_;
  CreationProgress& progress_;
  std::atomic<bool>& cancel_;

  EngineInterfaces engine_;
  uint32_t id_ = 0;
  bool connected_ = false;
  uint32_t status_ = 0;  // "Status" as read at the start, restored at the end

  uint32_t flags_ = 0;
  std::string extensions_;        // Windows-1251, as the library answers it
  std::string sources_;           // Windows-1251
  std::vector<uint32_t> type_codes_;
  CreationCounters counters_;
  uint32_t write_ms_ = 0, vocabulary_ms_ = 0, index_ms_ = 0;
};

bool Creation::Connect(const EngineFactory& engine_factory) {
  std::string message;
  if (!ConnectEngine(engine_factory, &engine_, &message)) {
    Stop(message);
    return false;
  }
  const base::Credentials credentials = base::MakeCredentials();
  if (engine_.flat->CreateNew(credentials.login, credentials.password, settings_.base_path,
                              settings_.base_name, 0, &id_) != 0) {
    Stop("Can't create new database!");
    return false;
  }
  connected_ = true;
  return true;
}

void Creation::PrepareDatabase() {
  static const char* kCantDelete =
      "Can't delete records from database! May be database is locked or you have not enough "
      "access rights.";
  uint32_t records = 0;
  engine_.flat->NumberOfRecords(id_, &records);
  Variant status;
  engine_.flat->GetValue(id_, "Status", &status);
  status_ = NumberOf(status);
  if (status_ & KVR_FLAG_NOREAD) return Stop(kCantDelete);
  engine_.flat->SetValue(id_, "Status",
                         Variant::I4(static_cast<int32_t>(status_ | KVR_FLAG_NOREAD | KVR_FLAG_RUNNING)));
  engine_.flat->TerminateOperation(id_, 4, 0);
  if (engine_.flat->ClearDataBase(id_, 0) != 0) Stop(kCantDelete);
}

void Creation::ReconcileFlags() {
  Variant stored;
  if (engine_.flat->GetValue(id_, "CrFlags", &stored) == 0 && stored.IsNumber()) {
    const uint32_t held = NumberOf(stored);
    if (held & kStoreSources) flags_ &= ~kStoreSources;
    flags_ = (flags_ & ~kStorePictures) | (held & kStorePictures);
  } else {
    engine_.flat->SetValue(id_, "CrFlags", Variant::I4(static_cast<int32_t>(flags_)));
  }
}

uint32_t Creation::WalkSources(const std::string& list, uint32_t pass) {
  const uint32_t met_before = counters_.documents_met;
  std::string aliases;
  int position = 0;
  for (const std::string& item : SplitSources(list)) {
    ++position;
    std::string root = item;
    if (root.back() != '/' && root.back() != '\\') root += '/';
    const std::string alias = RootAlias(position);
    if (!Cancelled()) WalkFolder(root, root, alias, pass);
    std::string value = item;
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    SetString(("P" + std::to_string(position)).c_str(), Utf8(value));
    aliases += alias + ";";
  }
  SetString("CrPath", aliases);
  return counters_.documents_met - met_before;
}

void Creation::WalkFolder(const std::string& folder, const std::string& root,
                          const std::string& alias, uint32_t pass) {
  if (!(pass & kPassWrites) && folder.size() < 36) progress_.File(Utf8(folder));
  draxil::FindItem item{};
  const std::string pattern = folder + "*.*";
  const int handle = draxil_.FindFirstFileAdv(pattern.c_str(), &item, engine_.flat.get(), id_);
  if (handle == 0) return;
  do {
    item.name[sizeof item.name - 1] = '\0';
    const std::string name = item.name;
    if (name == "." || name == ".." || name.empty()) continue;
    const bool zip = name.size() > 4 && HasListedExtension(name, "zip") &&
                     HasListedExtension("x.zip", extensions_);
    if ((item.attributes & draxil::kAttrDirectory) || zip) {
      WalkFolder(folder + name + "/", root, alias, pass);
    } else {
      HandleFile(folder + name, item, handle, root, alias, pass);
    }
  } while (!Cancelled() && draxil_.FindNextFileAdv(handle, &item));
  draxil_.FindCloseAdv(handle);
}

void Creation::HandleFile(const std::string& path, const draxil::FindItem& item, int handle,
                          const std::string& root, const std::string& alias, uint32_t pass) {
  if (settings_.skip_file && settings_.skip_file(path)) return;
  const uint64_t size = (static_cast<uint64_t>(item.sizeHigh) << 32) | item.sizeLow;
  const bool stored_file = path.starts_with(kStoredFilesPrefix);
  const bool store_all = (pass & kPassStoresAll) != 0;
  const bool store_picture = (pass & (kPassStoresPictures | kStorePictures)) && !stored_file &&
                             IsPictureName(item.name);
  const bool counting = !(pass & kPassWrites);
  const bool storing = !counting && (pass & (kPassStoresAll | kPassStoresPictures));

  if ((store_all || store_picture) && size < kStoreLimit) {
    if (counting) counters_.bytes_to_store += size;
    else if (storing) StoreFile(path, static_cast<uint32_t>(size), handle);
  }
  if (storing) return;
  if (!HasListedExtension(item.name, extensions_) || item.name[0] == '~') return;
  if (counting) {
    ++counters_.documents_found;
    counters_.bytes_found += size;
    return;
  }
  WriteDocument(path, item, handle, alias + path.substr(root.size()));
}

void Creation::StoreFile(const std::string& path, uint32_t size, int handle) {
  // An item block: block flags 2, total length size + 8, then the bytes.
  std::vector<uint8_t> block(static_cast<size_t>(size) + 8);
  const uint32_t header[2] = {2, size + 8};
  std::memcpy(block.data(), header, sizeof header);
  if (draxil_.ReadFileToBufferFromFF(handle, block.data() + 8, size) == 0) {
    AppendLog(settings_.log_path, path + "\n");
    return;
  }
  progress_.File(Utf8(path));
  engine_.flat->AddDataFile(id_, Utf8(path), Variant::UI1Array(std::move(block)));
  counters_.bytes_stored += size;
  progress_.Gauge(Permille(counters_.bytes_stored, counters_.bytes_to_store));
}

void Creation::WriteDocument(const std::string& path, const draxil::FindItem& item, int handle,
                             const std::string& file_name) {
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
  request.size = size;
  request.buffer = buffer.data();
  request.findHandle = handle;
  if (flags_ & kStorePictures) {
    request.engine = engine_.flat.get();
    request.connectionId = id_;
  }
  const uint32_t pict_base = DWValue(kValueDataRecords);
  const int failed = draxil_.RetrieveText(&request, flags_);
  buffer.back() = '\0';
  const std::string text(buffer.data());
  if (failed != 0 || text.empty()) {
    AppendLog(settings_.log_path, path + "\n");
    return;
  }
  counters_.bytes_done += size;
  for (size_t i = 0; i < type_codes_.size(); ++i) {
    if (type_codes_[i] == request.typeCode) {
      ++counters_.per_type[i];
      break;
    }
  }
  ++counters_.documents_written;

  auto member = [&](const char* name, const Variant& value) {
    engine_.record->AddMember(id_, name, &value, 0);
  };
  engine_.record->Create(id_, "Document", 0);
  engine_.record->SetContents(id_, Utf8(text), 0);
  member("Type", Variant::I4(static_cast<int32_t>(request.typeCode)));
  member("PictBase", Variant::I4(static_cast<int32_t>(pict_base)));
  member("_APage", Variant::I4(request.autoPages));
  member("Size", Variant::I4(static_cast<int32_t>(size)));
  const std::string doc_class = DocClass(file_name);
  if (!doc_class.empty()) member("DocClass", Variant::String(Utf8(doc_class)));
  member("FileName", Variant::String(Utf8(file_name)));
  member("CreateTime", Variant::String(FormatFileTime(item.creationTime)));
  member("WriteTime", Variant::String(FormatFileTime(item.lastWriteTime)));
  member("AccessTime", Variant::String(FormatFileTime(item.lastAccessTime)));
  const int members = std::clamp(request.memberCount, 0, draxil::kMaxMembers);
  for (int i = 0; i < members; ++i) {
    draxil::RequestMember& m = request.members[i];
    m.name[sizeof m.name - 1] = '\0';
    m.value[sizeof m.value - 1] = '\0';
    member(Utf8(m.name).c_str(), Variant::String(Utf8(m.value)));
  }
  engine_.flat->WriteRecord(id_, 0);
}

void Creation::CheckDiskSpace() {
  const uint64_t needed = 2 * ((static_cast<uint64_t>(DWValue(kValueFileSizeHigh)) << 32) |
                               DWValue(kValueFileSizeLow));
  // The folder of the database file, or the nearest folder above it that exists.
  std::string folder = settings_.base_path;
  struct statvfs disk {};
  while (!Cancelled()) {
    while (!folder.empty() && statvfs(folder.c_str(), &disk) != 0) {
      const size_t slash = folder.find_last_of('/');
      folder = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
      if (folder == "/" && statvfs("/", &disk) != 0) return;
    }
    if (folder.empty()) return;
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (free >= needed) return;
    char message[700];
    std::snprintf(message, sizeof message,
                  "Not enough free spcace on the disk %s. Release at least %d Mb of disk space "
                  "and press OK to continue or Cancel to terminate operation.",
                  folder.c_str(), static_cast<int>((needed - free) >> 20));
    if (!progress_.AskOkCancel(message)) cancel_ = true;
  }
}

void Creation::WriteStatistics() {
  SetString("CrPath", (flags_ & kStoreSources) ? std::string() : settings_.source_list);
  engine_.flat->SetValue(id_, "DocsSize", Variant::R8(static_cast<double>(counters_.bytes_done)));
  engine_.flat->SetValue(id_, "CrTime", Variant::I4(static_cast<int32_t>(write_ms_)));
  for (size_t i = 0; i < counters_.per_type.size(); ++i) {
    engine_.flat->SetValue(id_, "nType" + std::to_string(i + 1),
                           Variant::I4(static_cast<int32_t>(counters_.per_type[i])));
  }
  engine_.flat->SetValue(id_, "AsTime", Variant::I4(static_cast<int32_t>(vocabulary_ms_)));
  engine_.flat->SetValue(id_, "VcTime", Variant::I4(static_cast<int32_t>(index_ms_)));
  engine_.flat->SaveDataBase(id_, 0);
}

bool Creation::Run(const EngineFactory& engine_factory) {
  AppendLog(settings_.log_path, "Creation started...\n");
  flags_ = settings_.flags;
  sources_ = text::Utf8ToCp1251(settings_.source_list);
  const char* capabilities = nullptr;
  draxil_.GetCapabilities(&capabilities);
  extensions_ = settings_.extensions.empty() ? std::string(capabilities ? capabilities : "")
                                             : text::Utf8ToCp1251(settings_.extensions);
  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int code_count = draxil_.GetDocTypes(&codes, &string_id, &bitmap_id);
  if (codes) {
    type_codes_.assign(codes, codes + std::clamp(code_count, 0, 100));
    draxil_.GlobalFree(codes);
  }
  counters_.per_type.assign(type_codes_.size(), 0);

  if (Connect(engine_factory)) PrepareDatabase();
  if (connected_ && !Cancelled()) {
    const Clock::time_point start = Clock::now();
    progress_.Operation("Navigating...");
    progress_.File("");
    SetString("CrPath", (flags_ & kStoreSources) ? std::string() : settings_.source_list);
    engine_.flat->SaveDataBase(id_, 0);
    ReconcileFlags();
    std::string walk = WalkList(sources_, text::Utf8ToCp1251(settings_.base_name),
                                (flags_ & kStoreSources) != 0);

    WalkSources(walk, flags_ & (kStorePictures | kStoreSources));
    if (counters_.bytes_to_store > 0 && !Cancelled()) {
      char message[128];
      std::snprintf(message, sizeof message, "Writing sources to database (%d Mb)...",
                    static_cast<int>(counters_.bytes_to_store >> 20));
      progress_.Operation(message);
      progress_.Bitmap(kBitmapWriting);
      progress_.Gauge(0);
      WalkSources(walk, (flags_ & kStorePictures) |
                            ((flags_ & kStoreSources) ? (kPassStoresAll | kPassWrites)
                                                      : (kPassStoresPictures | kPassWrites)));
    }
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
      met = WalkSources(walk, (flags_ & kStorePictures) | kPassWrites);
    }
    write_ms_ = Elapsed(start);
    SetString("CrFilter", Utf8(extensions_));
    engine_.flat->SaveDataBase(id_, 0);
    uint32_t records = 0, pages = 0;
    engine_.flat->NumberOfRecords(id_, &records);
    engine_.page->GetPageCount(id_, &pages);
    if (records == 0 || pages == 0) {
      counters_.nothing_written = !Cancelled();
      cancel_ = true;
    }

    if (!Cancelled()) CheckDiskSpace();
    const IndexPhase phase{engine_.flat, id_, settings_.poll_interval_ms, progress_, cancel_};
    if (!Cancelled()) vocabulary_ms_ = RunVocabularyPhase(phase);
    if (!Cancelled() && records > 0 && pages > 0 && met > 0)
      index_ms_ = RunIndexPhase(phase, (flags_ & kIndexOption3) != 0);
    DWValue(0x1001);
    DWValue(0x1004);
    engine_.flat->SaveDataBase(id_, 0);
    DWValue(0x1003);
    WriteStatistics();
  }
  engine_.search.reset();
  engine_.page.reset();
  engine_.record.reset();
  if (connected_) {
    engine_.flat->SetValue(id_, "Status", Variant::I4(static_cast<int32_t>(status_)));
    engine_.flat->Disconnect(id_);
  }
  engine_.flat.reset();
  AppendLog(settings_.log_path, "Creation finished.\n");
  const bool success = !Cancelled();
  progress_.End(success);
  return success;
}

}  // namespace

bool ConnectEngine(const EngineFactory& factory, EngineInterfaces* engine, std::string* message) {
  const HRESULT hr = factory(&engine->flat);
  if (hr != 0 || !engine->flat) {
    char text[128];
    std::snprintf(text, sizeof text, "Can't run server or get connection to remote serever! Error %8.8X",
                  static_cast<unsigned>(hr));
    *message = text;
    return false;
  }
  engine->record = com::QueryInterface<IKVRRecord>(engine->flat);
  engine->search = com::QueryInterface<IKVRSearch>(engine->flat);
  engine->page = com::QueryInterface<IKVRPage>(engine->flat);
  if (!engine->record || !engine->search || !engine->page) {
    *message = "Can't fully connect to database!";
    return false;
  }
  return true;
}

bool RunCreation(const CreationSettings& settings, const EngineFactory& engine,
                 const draxil::Binding& draxil, CreationProgress& progress,
                 std::atomic<bool>& cancel, CreationCounters* counters) {
  Creation creation(settings, draxil, progress, cancel);
  const bool success = creation.Run(engine);
  if (counters) *counters = creation.counters();
  return success;
}

}  // namespace qelix::creator
