// The update operation (combine_update.h).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/text/text.h"
#include "creator/combine_update.h"
#include "creator/creator_log.h"
#include "creator/engine_values.h"
#include "creator/known_files.h"
#include "qelix/engine/handshake.h"

namespace qelix::creator {
namespace {

// Internal elements of a storage, never files of the database.
constexpr std::string_view kDataRecordsElement = "D.a.t.a.S.t.o.r.a.g.e0";
constexpr std::string_view kCountersElement = "D.a.t.a.S.t.r.e.a.m0";
// Storage listings are block flags 3; a header is two 32-bit words.
constexpr uint32_t kListingFlags = 3;
constexpr size_t kBlockHeader = 8;
// Folders nest no deeper than this in a storage the creator wrote.
constexpr int kMaxFolderDepth = 64;

// Hands every report on except the end: the creation inside an update is
// one phase of it, and the update reports its own end.
class PhaseProgress : public CreationProgress {
 public:
  explicit PhaseProgress(CreationProgress& outer) : outer_(outer) {}
  void Operation(const std::string& text) override { outer_.Operation(text); }
  void File(const std::string& text) override { outer_.File(text); }
  void Gauge(int pos) override { outer_.Gauge(pos); }
  void Bitmap(int number) override { outer_.Bitmap(number); }
  void Error(const std::string& text) override { outer_.Error(text); }
  bool AskOkCancel(const std::string& text) override { return outer_.AskOkCancel(text); }
  void End(bool) override {}

 private:
  CreationProgress& outer_;
};

// The lines of a storage listing: "NAME\" for a folder, "NAME" and its
// size for a file.
struct ListedItem {
  std::string name;
  bool folder = false;
};

std::vector<ListedItem> ParseListing(std::string_view listing) {
  std::vector<ListedItem> items;
  bool size_line = false;
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (size_line) {
      size_line = false;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const bool folder = line.back() == '\\' || line.back() == '/';
    if (folder) line.remove_suffix(1);
    else size_line = true;
    if (line.empty() || line == kDataRecordsElement || line == kCountersElement) continue;
    items.push_back({std::string(line), folder});
  }
  return items;
}

class Updater {
 public:
  Updater(const UpdateSettings& settings, const draxil::Binding& draxil, CreationProgress& progress,
          std::atomic<bool>& cancel)
      : settings_(settings), draxil_(draxil), progress_(progress), cancel_(cancel) {}

  bool Run(const EngineFactory& engine_factory);

 private:
  bool Cancelled() const { return cancel_.load(); }
  void Stop(const std::string& message) {
    progress_.Error(message);
    cancel_ = true;
  }
  std::string StringValue(const std::string& name) {
    Variant value;
    engine_.flat->GetValue(id_, name, &value);
    return value.IsString() ? value.str() : std::string();
  }

  bool Connect(const EngineFactory& engine_factory);
  void CollectRecordNames();
  void CollectStoredFiles(const std::string& folder, int depth);
  int DocumentTypeCount() const;
  void UpdateFromSideDatabase(const EngineFactory& engine_factory);

  const UpdateSettings& settings_;
  const draxil::Binding& draxil_;
  CreationProgress& progress_;
  std::atomic<bool>& cancel_;

  EngineInterfaces engine_;
  uint32_t id_ = 0;
  KnownFiles known_;
};

bool Updater::Connect(const EngineFactory& engine_factory) {
  std::string message;
  if (!ConnectEngine(engine_factory, &engine_, &message)) {
    Stop(message);
    return false;
  }
  const base::Credentials credentials = base::MakeCredentials();
  if (engine_.flat->Connect(credentials.login, credentials.password, settings_.base_name, 0, &id_) != 0) {
    id_ = 0;
    Stop("Can't connect to database " + settings_.base_name + "!");
    return false;
  }
  return true;
}

// Each record's FileName read through the expanding form, which puts the
// database's "Pn" value in place of the alias: the full path of the file.
void Updater::CollectRecordNames() {
  uint32_t records = 0;
  engine_.flat->NumberOfRecords(id_, &records);
  for (uint32_t n = 0; n < records && !Cancelled(); ++n) {
    if (engine_.flat->ReadRecord(id_, n) != 0) continue;
    Variant name;
    int32_t expanding = 0;
    if (engine_.record->SearchMember(id_, "FileName", &name, &expanding) == 0 && name.IsString())
      known_.AddRecordName(text::Utf8ToCp1251(name.str()));
  }
}

// Stored files keep their full path below the storage's root. Listings
// name them in Windows-1251, as `folder` is kept.
void Updater::CollectStoredFiles(const std::string& folder, int depth) {
  if (depth > kMaxFolderDepth || Cancelled()) return;
  Variant answer;
  if (engine_.flat->GetDataFile(id_, text::Cp1251ToUtf8(folder + "."), &answer) != 0 || !answer.IsArray())
    return;
  const std::vector<uint8_t>& block = answer.ui1_array();
  if (block.size() < kBlockHeader) return;
  uint32_t header[2];
  std::memcpy(header, block.data(), sizeof header);
  if (header[0] != kListingFlags || header[1] < kBlockHeader || header[1] > block.size()) return;
  const std::string_view listing(reinterpret_cast<const char*>(block.data()) + kBlockHeader,
                                 header[1] - kBlockHeader);
  for (const ListedItem& item : ParseListing(listing)) {
    if (item.folder) CollectStoredFiles(folder + item.name + "/", depth + 1);
    else known_.AddStoredFile(folder + item.name);
  }
}

int Updater::DocumentTypeCount() const {
  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int count = draxil_.GetDocTypes(&codes, &string_id, &bitmap_id);
  if (codes) draxil_.GlobalFree(codes);
  return std::clamp(count, 0, 100);
}

void Updater::UpdateFromSideDatabase(const EngineFactory& engine_factory) {
  const std::string side = SideDatabaseName(settings_.base_name);
  const std::filesystem::path base_path = StringValue("BasePath");
  Variant cr_flags;
  engine_.flat->GetValue(id_, "CrFlags", &cr_flags);

  CreationSettings creation;
  creation.source_list = settings_.source_list.empty() ? StringValue("CrPath") : settings_.source_list;
  creation.base_name = side;
  creation.base_path = (base_path.parent_path() / (side + ".kvr")).string();
  creation.extensions = settings_.extensions.empty() ? StringValue("CrFilter") : settings_.extensions;
  creation.flags = NumberOf(cr_flags);
  creation.log_path = settings_.log_path;
  creation.poll_interval_ms = settings_.poll_interval_ms;
  creation.skip_file = [this](std::string_view path) { return known_.Contains(path); };
  if (creation.source_list.empty()) return Stop("No sources to update " + settings_.base_name + " from!");

  PhaseProgress phase(progress_);
  CreationCounters counters;
  if (!RunCreation(creation, engine_factory, draxil_, phase, cancel_, &counters)) {
    AppendLog(settings_.log_path, "Database of additional files is not created. Update stopped.\n");
    // Sources that hold nothing new leave the database as it is, which is
    // what the update was asked for.
    if (counters.nothing_written) cancel_ = false;
  } else {
    const std::string cr_path = StringValue("CrPath");
    CombineSettings combine;
    combine.first = settings_.base_name;
    combine.second = side;
    combine.target = settings_.base_name;
    combine.flags = settings_.flags | 0x1;
    combine.type_count = DocumentTypeCount();
    combine.log_path = settings_.log_path;
    combine.poll_interval_ms = settings_.poll_interval_ms;
    combine.report_end = false;
    RunCombine(combine, engine_factory, progress_, cancel_);
    engine_.flat->SetValue(id_, "CrPath", Variant::String(cr_path));
    engine_.flat->SaveDataBase(id_, 0);
  }
  // Normally the combine has deleted it already; after a failure it goes here.
  engine_.flat->HardDeleteDataBase("", "", side, 0);
}

bool Updater::Run(const EngineFactory& engine_factory) {
  AppendLog(settings_.log_path, "Update started...\n");
  if (Connect(engine_factory)) {
    progress_.Operation("Navigating...");
    CollectRecordNames();
    CollectStoredFiles("", 0);
    if (!known_.empty() && !Cancelled()) UpdateFromSideDatabase(engine_factory);
  }
  engine_.record.reset();
  if (id_ != 0) engine_.flat->Disconnect(id_);
  engine_.flat.reset();
  AppendLog(settings_.log_path, "Updating finished.\n");
  const bool success = !Cancelled();
  progress_.End(success);
  return success;
}

}  // namespace

std::string SideDatabaseName(const std::string& base_name) { return "$$_Upd_" + base_name; }

bool RunUpdate(const UpdateSettings& settings, const EngineFactory& engine,
               const draxil::Binding& draxil, CreationProgress& progress,
               std::atomic<bool>& cancel) {
  return Updater(settings, draxil, progress, cancel).Run(engine);
}

}  // namespace qelix::creator
