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

namespace qelix::creator {
namespace {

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
  // Dropped so the caller sees exactly one End, the one Updater::Run sends.
  void End(bool) override {}

 private:
  CreationProgress& outer_;
};

// Runs one update in order: connect, gather every file the base already knows from record names
// and stored files, create a side database of the remaining source files, then combine it into the
// base. The connection and `known_` are shared state, and `known_` must be filled before
// UpdateFromSideDatabase runs.
class Updater {
 public:
  Updater(const UpdateSettings& settings, const draxil::Binding& draxil, CreationProgress& progress,
          std::atomic<bool>& cancel)
      : settings_(settings), draxil_(draxil), progress_(progress), cancel_(cancel) {}

  bool Run(const EngineFactory& engine_factory);

 private:
  bool Cancelled() const { return cancel_.load(); }
  // Raising the shared cancel flag is how any failure ends the run: later steps check Cancelled(),
  // and Run reports a raised flag as failure.
  void Stop(const std::string& message) {
    progress_.Error(message);
    cancel_ = true;
  }
  // Empty when the value is missing or not a string, so callers fall back or treat it as unset.
  std::string StringValue(const std::string& name) {
    Variant value;
    db_->Value(name, &value);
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

  std::unique_ptr<engine::Client> client_;
  std::unique_ptr<engine::Connection> db_;
  KnownFiles known_;
};

bool Updater::Connect(const EngineFactory& engine_factory) {
  std::string message;
  if (!ConnectEngine(engine_factory, &client_, &message)) {
    Stop(message);
    return false;
  }
  if (!client_->Open(settings_.base_name, &db_).ok()) {
    Stop("Can't connect to database " + settings_.base_name + "!");
    return false;
  }
  return true;
}

// Each record's FileName read through the expanding form, which puts the
// database's "Pn" value in place of the alias: the full path of the file.
void Updater::CollectRecordNames() {
  uint32_t records = 0;
  db_->RecordCount(&records);
  for (uint32_t n = 0; n < records && !Cancelled(); ++n) {
    // A record that fails to read is skipped rather than ending the walk.
    if (client_->flat().ReadRecord(db_->id(), n) != 0) continue;
    Variant name;
    int32_t expanding = 0;
    if (client_->record().SearchMember(db_->id(), engine::member::kFileName, &name, &expanding) == 0 &&
        name.IsString())
      known_.AddRecordName(text::Utf8ToCp1251(name.str()));
  }
}

// Stored files keep their full path below the storage's root; `folder` is
// kept in Windows-1251.
void Updater::CollectStoredFiles(const std::string& folder, int depth) {
  // Too deep or cancelled ends this branch quietly; a folder that cannot be listed is skipped the
  // same way.
  if (depth > kMaxFolderDepth || Cancelled()) return;
  std::vector<engine::StoredEntry> entries;
  if (!db_->ListFolder(text::Cp1251ToUtf8(folder), &entries).ok()) return;
  for (const engine::StoredEntry& entry : entries) {
    const std::string name = text::Utf8ToCp1251(entry.name);
    // Folder names get a trailing "/", so a file two levels down is recorded as "a/b/file".
    if (entry.folder) CollectStoredFiles(folder + name + "/", depth + 1);
    else known_.AddStoredFile(folder + name);
  }
}

// The code array is handed back with GlobalFree; only the count is used, clamped to 0..100.
int Updater::DocumentTypeCount() const {
  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int count = draxil_.GetDocTypes(&codes, &string_id, &bitmap_id);
  if (codes) draxil_.GlobalFree(codes);
  return std::clamp(count, 0, 100);
}

void Updater::UpdateFromSideDatabase(const EngineFactory& engine_factory) {
  const std::string side = SideDatabaseName(settings_.base_name);
  namespace name = engine::value_name;
  const std::filesystem::path base_path = StringValue(name::kBasePath);
  Variant cr_flags;
  db_->Value(name::kCreationFlags, &cr_flags);

  CreationSettings creation;
  // Settings given for the update win; empty ones fall back to the values stored in the base.
  creation.source_list = settings_.source_list.empty() ? StringValue(name::kCreationPath) : settings_.source_list;
  creation.base_name = side;
  // The side database sits beside the base's file: for base "Main" at "/data/Main.kvr" it goes to
  // "/data/$$_Upd_Main.kvr".
  creation.base_path = (base_path.parent_path() / (side + ".kvr")).string();
  creation.extensions = settings_.extensions.empty() ? StringValue(name::kCreationFilter) : settings_.extensions;
  creation.flags = NumberOf(cr_flags);
  creation.log_path = settings_.log_path;
  creation.poll_interval_ms = settings_.poll_interval_ms;
  // Creation asks `known_` about each file, so only files the base neither indexes nor stores go
  // into the side database.
  creation.skip_file = [this](std::string_view path) { return known_.Contains(path); };
  if (creation.source_list.empty()) return Stop("No sources to update " + settings_.base_name + " from!");

  PhaseProgress phase(progress_);
  CreationCounters counters;
  bool keep_side = false;
  // Given `phase`, the creation cannot send End; `cancel_` is shared, so Ctrl-C stops either
  // phase.
  if (!RunCreation(creation, engine_factory, draxil_, phase, cancel_, &counters)) {
    AppendLog(settings_.log_path, "Database of additional files is not created. Update stopped.\n");
    // Sources that hold nothing new leave the database as it is, which is
    // what the update was asked for.
    if (counters.nothing_written) cancel_ = false;
  } else {
    const std::string cr_path = StringValue(name::kCreationPath);
    CombineSettings combine;
    combine.first = settings_.base_name;
    combine.second = side;
    combine.target = settings_.base_name;
    // Bit 0x1 is the bit `creator combine --delete-sources` sets; the update always adds it.
    combine.flags = settings_.flags | 0x1;
    combine.type_count = DocumentTypeCount();
    combine.log_path = settings_.log_path;
    combine.poll_interval_ms = settings_.poll_interval_ms;
    // The update sends its own End from Run, after cleanup.
    combine.report_end = false;
    if (RunCombine(combine, engine_factory, progress_, cancel_)) {
      // The CreationPath read before the combine is written back and the base saved, so the value
      // from before the combine is what stays stored.
      db_->SetValue(name::kCreationPath, Variant::String(cr_path));
      client_->flat().SaveDataBase(db_->id(), 0);
    } else {
      // The new documents are only in the side database now: it stays.
      keep_side = true;
      cancel_ = true;
      AppendLog(settings_.log_path, "Combining with " + side + " failed; the database " + side +
                                        " keeps the new documents.\n");
    }
  }
  // Normally the combine has deleted it already; after an empty creation it goes here.
  if (!keep_side) client_->flat().HardDeleteDataBase("", "", side, 0);
}

// Cleanup and End happen whether or not connecting worked; success is only that no step raised the
// flag, so Ctrl-C also counts as failure.
bool Updater::Run(const EngineFactory& engine_factory) {
  AppendLog(settings_.log_path, "Update started...\n");
  if (Connect(engine_factory)) {
    progress_.Operation("Navigating...");
    CollectRecordNames();
    CollectStoredFiles("", 0);
    // A base with no records and no stored files is left alone, and that counts as success unless
    // a step raised the flag.
    if (!known_.empty() && !Cancelled()) UpdateFromSideDatabase(engine_factory);
  }
  // The connection is dropped before the client that opened it.
  db_.reset();
  client_.reset();
  AppendLog(settings_.log_path, "Updating finished.\n");
  const bool success = !Cancelled();
  progress_.End(success);
  return success;
}

}  // namespace

// "Main" gives "$$_Upd_Main".
std::string SideDatabaseName(const std::string& base_name) { return "$$_Upd_" + base_name; }

bool RunUpdate(const UpdateSettings& settings, const EngineFactory& engine,
               const draxil::Binding& draxil, CreationProgress& progress,
               std::atomic<bool>& cancel) {
  return Updater(settings, draxil, progress, cancel).Run(engine);
}

}  // namespace qelix::creator
