// The combine operation (combine_update.h).
#include "creator/combine_update.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "creator/alias_renumbering.h"
#include "creator/creator_log.h"
#include "creator/engine_values.h"
#include "creator/index_phases.h"

namespace qelix::creator {
namespace {

// What the combine reads from each source before the engine merges them
// (a source deleted by the merge can no longer be asked afterwards).
struct SourceFacts {
  // Database name taken from the settings; it is compared with the target name to choose the
  // target and the kept source.
  std::string name;
  // Released at the end of Run, together with the new target and the client.
  std::unique_ptr<engine::Connection> db;
  uint32_t id = 0;
  uint32_t records = 0;
  // Added to every merged record's picture base in RepairRecords.
  uint32_t data_records = 0;
  // Built from two 32-bit engine values; decides the kept source when the target is new.
  uint64_t file_size = 0;
  // Keeps kStoragePages when GetPageCount does not set it; the two counts give the progress total
  // while the engine merges.
  uint32_t pages = 0;
  uint32_t status = 0;
  // Only the kIndexOption3 bit is read, to choose the index phase's option.
  uint32_t cr_flags = 0;
  std::string cr_path;
  // Only slots whose value is a non-empty string are stored.
  AliasValues aliases;
};

// Creation statistics summed over both sources.
struct Statistics {
  // Summed as 64-bit, but written back truncated to 32-bit.
  int64_t cr_time = 0, vc_time = 0, as_time = 0;
  double docs_size = 0;
  // Sized to settings.type_count; a negative count gives no entries.
  std::vector<int64_t> per_type;
};

// Drives one combine through Run, step by step. Connect, reading facts and statistics, the engine
// merge and wait, statistics, aliases, record repair, creation path, then reindexing. Any step
// that fails calls Stop, which raises the caller's shared cancel flag. Every later step checks
// that flag, so one failure skips the rest, and Run returns false.
class Combiner {
 public:
  Combiner(const CombineSettings& settings, CreationProgress& progress, std::atomic<bool>& cancel)
      : settings_(settings), progress_(progress), cancel_(cancel) {}

  bool Run(const EngineFactory& engine_factory);

 private:
  bool Cancelled() const { return cancel_.load(); }
  void Stop(const std::string& message) {
    progress_.Error(message);
    cancel_ = true;
  }
  // The engine's result is ignored; a failed read yields 0.
  uint32_t DWValue(uint32_t id, uint32_t code) {
    uint32_t value = 0;
    client_->flat().GetDWValue(id, code, &value);
    return value;
  }
  Variant Value(uint32_t id, const std::string& name) {
    Variant value;
    client_->flat().GetValue(id, name, &value);
    return value;
  }
  void SetValue(const std::string& name, const Variant& value) {
    client_->flat().SetValue(target_id_, name, value);
  }
  // A non-string or missing value gives "", which ReadFacts treats as an empty slot.
  std::string StringValue(uint32_t id, const std::string& name) {
    const Variant value = Value(id, name);
    return value.IsString() ? value.str() : std::string();
  }

  bool Connect(const EngineFactory& engine_factory);
  void ReadFacts(SourceFacts& source);
  void AddStatistics(uint32_t id);
  bool CanStart();
  void WaitForEngine();
  void WriteStatistics();
  AliasPlan WriteAliases(const SourceFacts& kept, const SourceFacts& other);
  void RepairRecords(const SourceFacts& kept, const AliasPlan& plan);
  void Reindex(const SourceFacts& kept);

  const CombineSettings& settings_;
  CreationProgress& progress_;
  std::atomic<bool>& cancel_;

  std::unique_ptr<engine::Client> client_;
  SourceFacts first_, second_;
  std::unique_ptr<engine::Connection> new_target_;
  uint32_t target_id_ = 0;
  Statistics statistics_;
};

bool Combiner::Connect(const EngineFactory& engine_factory) {
  std::string message;
  if (!ConnectEngine(engine_factory, &client_, &message)) {
    Stop(message);
    return false;
  }
  first_.name = settings_.first;
  second_.name = settings_.second;
  // Both sources are opened even when the first fails, because the second Open is evaluated before
  // `connected`.
  bool connected = client_->Open(first_.name, &first_.db).ok();
  connected = client_->Open(second_.name, &second_.db).ok() && connected;
  if (first_.db) first_.id = first_.db->id();
  if (second_.db) second_.id = second_.db->id();
  if (connected && settings_.target == first_.name) {
    target_id_ = first_.id;
  } else if (connected && settings_.target == second_.name) {
    target_id_ = second_.id;
  } else if (connected) {
    // A target matching neither source name is created at target_path, and its connection is kept
    // in new_target_.
    connected = client_->Create(settings_.target_path, settings_.target, &new_target_).ok();
    if (connected) target_id_ = new_target_->id();
  }
  if (!connected) Stop("Error connecting to databases or creating new database!");
  return connected;
}

// Called only after Connect succeeded, so both connections exist.
void Combiner::ReadFacts(SourceFacts& source) {
  source.db->RecordCount(&source.records);
  source.data_records = source.db->DWValue(engine::value::kDataRecords);
  source.file_size = source.db->DWValue64(engine::value::kMainFileSizeLow, engine::value::kMainFileSizeHigh);
  source.pages = engine::page_count::kStoragePages;
  client_->page().GetPageCount(source.id, &source.pages);
  source.status = source.db->DWValue(engine::value::kStatus);
  source.cr_path = StringValue(source.id, engine::value_name::kCreationPath);
  source.cr_flags = NumberOf(Value(source.id, engine::value_name::kCreationFlags));
  for (int n = 1; n <= kAliasSlots; ++n) {
    // Slot n is read under the root prefix followed by n, e.g. n = 3 reads prefix "3".
    const std::string value = StringValue(source.id, engine::value_name::kRootPrefix + std::to_string(n));
    if (!value.empty()) source.aliases[n] = value;
  }
}

void Combiner::AddStatistics(uint32_t id) {
  namespace name = engine::value_name;
  statistics_.cr_time += static_cast<int32_t>(NumberOf(Value(id, name::kCreationTime)));
  statistics_.vc_time += static_cast<int32_t>(NumberOf(Value(id, name::kIndexTime)));
  statistics_.as_time += static_cast<int32_t>(NumberOf(Value(id, name::kVocabularyTime)));
  statistics_.docs_size += Value(id, name::kDocumentsSize).ToDouble().value_or(0);
  // Resizing to the same length on the second call keeps the first call's sums, which the loop
  // then adds to.
  statistics_.per_type.resize(static_cast<size_t>(std::max(settings_.type_count, 0)), 0);
  for (size_t i = 0; i < statistics_.per_type.size(); ++i)
    statistics_.per_type[i] +=
        static_cast<int32_t>(NumberOf(Value(id, name::kTypeCountPrefix + std::to_string(i + 1))));
}

// The engine starts nothing, and says nothing, when a source is empty or
// busy; the combine must not then go on as if the merge had happened.
bool Combiner::CanStart() {
  // A source that is busy or unreadable blocks the merge; for the target only the busy flag is
  // checked.
  constexpr uint32_t kUnavailable = KVR_FLAG_BUSY | KVR_FLAG_NOREAD;
  const bool can = first_.records > 0 && second_.records > 0 &&
                   !(first_.status & kUnavailable) && !(second_.status & kUnavailable) &&
                   !(DWValue(target_id_, engine::value::kStatus) & KVR_FLAG_BUSY);
  if (!can) Stop("Can't combine databases: a database is empty or busy!");
  return can;
}

void Combiner::WaitForEngine() {
  const uint64_t total = static_cast<uint64_t>(first_.pages) + second_.pages;
  bool terminated = false;
  // Polls until the engine clears its busy flag, even after a cancel, so the combine never goes on
  // while the engine still works on the target.
  while (DWValue(target_id_, engine::value::kStatus) & KVR_FLAG_BUSY) {
    progress_.Gauge(Permille(DWValue(target_id_, engine::value::kIndexProgress), total));
    if (Cancelled() && !terminated) {
      // Sent once; the loop keeps waiting for the engine to stop.
      client_->flat().TerminateOperation(target_id_, engine::operation::kStopIndexBuild, 0);
      terminated = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_.poll_interval_ms));
  }
  // A stage error after a user cancel is not reported, since the cancel explains it.
  const char* error = IndexErrorMessage(DWValue(target_id_, engine::value::kStage));
  if (error && !Cancelled()) Stop(error);
}

void Combiner::WriteStatistics() {
  namespace name = engine::value_name;
  SetValue(name::kCreationTime, Variant::I4(static_cast<int32_t>(statistics_.cr_time)));
  SetValue(name::kIndexTime, Variant::I4(static_cast<int32_t>(statistics_.vc_time)));
  SetValue(name::kVocabularyTime, Variant::I4(static_cast<int32_t>(statistics_.as_time)));
  SetValue(name::kDocumentsSize, Variant::R8(statistics_.docs_size));
  for (size_t i = 0; i < statistics_.per_type.size(); ++i) {
    SetValue(name::kTypeCountPrefix + std::to_string(i + 1),
             Variant::I4(static_cast<int32_t>(statistics_.per_type[i])));
  }
  // Saved at once, before the aliases and records are changed.
  client_->flat().SaveDataBase(target_id_, 0);
}

AliasPlan Combiner::WriteAliases(const SourceFacts& kept, const SourceFacts& other) {
  // A source deleted by the merge had its stored files copied into the
  // target: a root naming those files must name the target now.
  auto stored_roots_moved = [&](AliasValues aliases, const std::string& source) {
    // Applied only when bit 0x1 of the flags is set and the source is not itself the target. Both
    // separators match, and the result is always written with '/'.
    if (!(settings_.flags & 0x1) || source == settings_.target) return aliases;
    for (auto& [number, value] : aliases) {
      const std::string prefix = engine::stored::kPrefix;
      if (value == prefix + "/" + source || value == prefix + "\\" + source) value = prefix + "/" + settings_.target;
    }
    return aliases;
  };
  const AliasPlan plan = PlanAliases(stored_roots_moved(kept.aliases, kept.name),
                                     stored_roots_moved(other.aliases, other.name));
  // Only the planned slots are written; other slots of the target keep what they held.
  for (const auto& [number, value] : plan.target)
    SetValue(engine::value_name::kRootPrefix + std::to_string(number), Variant::String(value));
  return plan;
}

// The engine merges the indexes but leaves the target's real-page tables,
// date list and field table as they were: records appended to a database
// that has them would stay out of every search. A vocabulary pass makes
// them for all records, and the index pass that must follow it replaces
// the merged index with one made from the same pages.
void Combiner::Reindex(const SourceFacts& kept) {
  // The new database when one was created, otherwise the open source whose id is the target.
  engine::Connection& target = new_target_ ? *new_target_ : *(target_id_ == first_.id ? first_.db : second_.db);
  const IndexPhase phase{target, settings_.poll_interval_ms, progress_, cancel_};
  if (!Cancelled()) RunVocabularyPhase(phase);
  // The index phase takes the kept source's kIndexOption3 setting.
  if (!Cancelled()) RunIndexPhase(phase, (kept.cr_flags & kIndexOption3) != 0);
  // Saved even when a phase was skipped by a cancel.
  client_->flat().SaveDataBase(target_id_, 0);
}

// A record the engine does not take back keeps stale aliases or a wrong
// picture base: the combine then fails, after trying the rest.
void Combiner::RepairRecords(const SourceFacts& kept, const AliasPlan& plan) {
  IKVRFlat& flat = client_->flat();
  IKVRRecord& record = client_->record();
  uint32_t records = 0;
  flat.NumberOfRecords(target_id_, &records);
  // Records from the kept source's count up to the target's count are treated as the ones merged
  // in from the other source.
  const uint32_t first = kept.records;
  uint32_t failed = 0;
  for (uint32_t n = first; n < records && !Cancelled(); ++n) {
    if (flat.ReadRecord(target_id_, n) != 0) {
      ++failed;
      continue;
    }
    // Starts true and turns false on any failed write; each call is placed before `&& changed` so
    // it still runs after an earlier failure.
    bool changed = true;
    // The plain form: the stored alias text, not the expanded path.
    for (const char* name : {engine::member::kFileName, engine::member::kDocClass}) {
      Variant value;
      int32_t plain = 1;
      if (record.SearchMember(target_id_, name, &value, &plain) == 0 && value.IsString()) {
        // FileName and DocClass are rewritten with the same plan, so renumbered or expanded
        // aliases match the target's new roots.
        const Variant rewritten = Variant::String(RewriteAliases(value.str(), plan));
        changed = record.SetMember(target_id_, name, &rewritten, 0) == 0 && changed;
      }
    }
    Variant pict_base;
    int32_t plain = 1;
    if (record.SearchMember(target_id_, engine::member::kPictBase, &pict_base, &plain) == 0 &&
        pict_base.type() == com::VT_I4) {
      // Summed in 64 bits, then truncated to 32. Example: picture base 5 with 1000 kept data
      // records becomes 1005.
      const Variant shifted =
          Variant::I4(static_cast<int32_t>(pict_base.i4() + static_cast<int64_t>(kept.data_records)));
      changed = record.SetMember(target_id_, engine::member::kPictBase, &shifted, 0) == 0 && changed;
    }
    changed = flat.ChangeRecord(target_id_, static_cast<uint32_t>(-1), 1) == 0 && changed;
    if (!changed) ++failed;
    // Maps progress onto 30..1000. Example: first 100, records 300 and n 199 give 30 + 970·100/200
    // = 515. The loop runs only when records > first, so the divisor is never 0.
    progress_.Gauge(30 + static_cast<int>(970ull * (n - first + 1) / (records - first)));
  }
  if (failed != 0 && !Cancelled()) {
    const std::string message = std::to_string(failed) +
                                " merged record(s) could not be updated: their document links may be wrong.";
    // The count is logged as well as reported, and Stop makes the whole combine fail.
    AppendLog(settings_.log_path, message + "\n");
    Stop(message);
  }
}

bool Combiner::Run(const EngineFactory& engine_factory) {
  // With report_end the cancel flag is cleared first; otherwise a flag already raised by the
  // caller makes every step skip.
  if (settings_.report_end) cancel_ = false;
  AppendLog(settings_.log_path, "Combining  started...\n");
  if (Connect(engine_factory)) {
    ReadFacts(first_);
    ReadFacts(second_);
    char message[128];
    // Sizes are divided by 1024 and then by 1000; e.g. 2,048,000 bytes show as 2.
    std::snprintf(message, sizeof message, "Merging bases of %d Mb ",
                  static_cast<int>((first_.file_size + second_.file_size) / 1024 / 1000));
    progress_.Operation(message);
    progress_.Bitmap(kBitmapMerging);
    AddStatistics(first_.id);
    AddStatistics(second_.id);
  }
  // target_id_ is set only by a successful Connect, and a failed CanStart raises the cancel flag,
  // so the merge is not called.
  if (target_id_ != 0 && !Cancelled() && CanStart()) {
    client_->flat().CombineDataBases(first_.id, second_.id, target_id_, settings_.flags);
    WaitForEngine();
  }
  // Runs only if the merge and the wait reported no error and nothing was cancelled.
  if (target_id_ != 0 && !Cancelled()) {
    progress_.Operation("Updating document links");
    progress_.Bitmap(kBitmapLinks);
    WriteStatistics();
    // The engine puts the larger source first in a new target (the first
    // on a tie), and the target first when it is a source.
    const bool first_kept = settings_.target == first_.name ||
                            (settings_.target != second_.name &&
                             first_.file_size >= second_.file_size);
    const SourceFacts& kept = first_kept ? first_ : second_;
    const SourceFacts& other = first_kept ? second_ : first_;
    const AliasPlan plan = WriteAliases(kept, other);
    progress_.Gauge(30);
    // Computed before the records are repaired, from the other source's facts read before the
    // merge.
    const std::string other_cr_path = RewriteAliases(other.cr_path, plan);
    RepairRecords(kept, plan);
    std::string cr_path = kept.cr_path;
    // Joined with ';'. Example: "A" and "B" give "A;B"; an empty kept path leaves only the other's
    // path.
    if (!cr_path.empty() && cr_path.back() != ';') cr_path += ';';
    SetValue(engine::value_name::kCreationPath, Variant::String(cr_path + other_cr_path));
    // Stored before reindexing, so the new links and path survive a cancel during Reindex.
    client_->flat().SaveDataBase(target_id_, 0);
    Reindex(kept);
  }
  // The database connections are released before the client they came from.
  first_.db.reset();
  second_.db.reset();
  new_target_.reset();
  client_.reset();
  AppendLog(settings_.log_path, "Combining finished.\n");
  // False when the caller cancelled and when any step called Stop.
  const bool success = !Cancelled();
  if (settings_.report_end) progress_.End(success);
  return success;
}

}  // namespace

// A Combiner is built for this one call. The caller's cancel flag can stop the combine and is
// raised by any failure.
bool RunCombine(const CombineSettings& settings, const EngineFactory& engine,
                CreationProgress& progress, std::atomic<bool>& cancel) {
  return Combiner(settings, progress, cancel).Run(engine);
}

}  // namespace qelix::creator
