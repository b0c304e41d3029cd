// The creation of a database from documents, run on one worker thread:
// connect with CreateNew, clear, walk the sources twice (count, then write
// one record per document, storing source and picture files first when
// asked), build the vocabulary and the index while polling their progress,
// write the statistics values and disconnect. Progress goes to a
// CreationProgress; the cancel flag is polled by every loop, and the
// closing steps (restoring "Status", disconnecting, End) always run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/draxil/binding.h"
#include "qelix/engine/client.h"

namespace qelix::creator {

// Creation flags read by the creator; the retrieval bits 0x1000, 0x2000 and
// 0x4000 go to RetrieveText unchanged.
inline constexpr uint32_t kIndexOption3 = 0x01;
inline constexpr uint32_t kStorePictures = 0x04;
inline constexpr uint32_t kStoreSources = 0x08;
// What `creator create` uses without --flags: Russian texts in KOI8-R or
// DOS 866 are recognised and recoded (the retrieval bit 0x4000), since a
// user cannot be expected to know the bit and such files are unreadable
// without it. Texts in Windows-1251, UTF-8 or English are not touched by it.
inline constexpr uint32_t kDefaultCreationFlags = 0x4000;


// Bitmaps shown beside the operation.
inline constexpr int kBitmapWriting = 135;
inline constexpr int kBitmapDeflating = 136;
inline constexpr int kBitmapIndexing = 137;

struct CreationSettings {
  std::string source_list;
  std::string base_name = "NewBase";
  std::string base_path;    // file or folder handed to CreateNew
  std::string extensions;   // comma-separated; empty: the library's capability list
  uint32_t flags = 0;
  std::string log_path;
  uint32_t poll_interval_ms = 200;
  // Whether the walk enters symbolic links to folders. Off, a linked
  // folder is passed over (its files could lie outside the sources, or
  // contain the link itself); on, each folder is still entered only once.
  bool follow_links = false;
  // Files of the sources to leave out entirely (neither stored nor read);
  // called with the path as the walk meets it (Windows-1251).
  std::function<bool(std::string_view path)> skip_file;
};

// Where the worker reports. Calls come from the worker thread.
class CreationProgress {
 public:
  virtual ~CreationProgress() = default;
  virtual void Operation(const std::string& text) = 0;
  virtual void File(const std::string& text) = 0;
  virtual void Gauge(int pos) = 0;  // 0..1000
  virtual void Bitmap(int number) = 0;
  // A failure message; the worker stops after it.
  virtual void Error(const std::string& text) = 0;
  // An OK/Cancel question; true for OK.
  virtual bool AskOkCancel(const std::string& text) = 0;
  // The end of the operation; `success` is false when it was cancelled.
  virtual void End(bool success) = 0;
};

using EngineFactory = std::function<HRESULT(std::shared_ptr<IKVRFlat>*)>;

// Makes the engine object through `factory` and the typed client over it.
// On failure `message` holds the text the operations show ("Can't run
// server ..." with the result code, or "Can't fully connect to database!").
bool ConnectEngine(const EngineFactory& factory, std::unique_ptr<engine::Client>* client,
                   std::string* message);

// Counters of one creation, readable after it ends.
struct CreationCounters {
  uint32_t documents_found = 0;
  uint64_t bytes_found = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_to_store = 0;
  uint64_t bytes_stored = 0;
  uint32_t documents_met = 0;       // met by the writing walk, read or not
  uint32_t documents_written = 0;
  uint32_t documents_failed = 0;    // read, but the engine refused the record
  uint32_t files_not_stored = 0;    // sources the engine refused to store
  uint32_t roots_unreadable = 0;    // source roots that could not be walked
  std::vector<uint32_t> per_type;   // one counter per code of GetDocTypes
  // The creation stopped because the walk left the database without
  // records or pages, not because of Stop or an error.
  bool nothing_written = false;
};

// Runs the whole creation; true when it ended without the cancel flag.
bool RunCreation(const CreationSettings& settings, const EngineFactory& engine,
                 const draxil::Binding& draxil, CreationProgress& progress,
                 std::atomic<bool>& cancel, CreationCounters* counters = nullptr);

}  // namespace qelix::creator
