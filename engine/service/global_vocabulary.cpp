/*
 * Keeps one process-wide GlobalVocabulary, loads it from the first value of the Vocabs registry
 * key, and hands its current Vocabulary to catalogue entries. EnsureGlobalVocabulary is the single
 * load path; the loading functions and both codec methods go through it, so a vocabulary is loaded
 * the next time one is needed. VocabularyCodec is installed at start-up as the engine's contents
 * codec: it turns record contents into vocabulary values on write and back into text on read.
 */
#include "engine/service/global_vocabulary.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <span>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "engine/base/log.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/vocabulary.h"
#include "qelix/engine/codes.h"

namespace qelix::service {
namespace {

using base::EngineLog;

constexpr const char* kVocabsKey = "Software\\KVR\\Vocabs";
constexpr size_t kMaxVocabName = 259;

vocab::GlobalVocabulary& Global() {
  static vocab::GlobalVocabulary global;
  return global;
}

// Registry text and file-system paths are UTF-8; the log is Windows-1251.
void Log(const std::string& line) { EngineLog("%s", text::Utf8ToCp1251(line).c_str()); }

// Reads the kAutoPages member as a flag: an integer or real counts when non-zero, and any other
// type when atoi parses its text as non-zero, so "0", "" and "abc" all mean no.
bool AutoMarksAsked(const storage::RecordObject& record) {
  const storage::RecordMember* m = record.FindMember(engine::member::kAutoPages);
  if (!m) return false;
  switch (m->type) {
    case storage::MemberType::kInteger: return m->integer != 0;
    case storage::MemberType::kReal: return m->real != 0;
    default: return std::atoi(m->string.c_str()) != 0;
  }
}

class VocabularyCodec : public storage::ContentsCodec {
 public:
  bool Encode(storage::RecordObject* record) override {
    EnsureGlobalVocabulary();
    const std::shared_ptr<const vocab::Vocabulary> v = Global().Current();
    if (!v) return true;  // no vocabulary: the contents stay text
    const std::vector<uint8_t>& pages = record->contents();
    // Only the first contents_size() bytes are encoded, and never more than the pages hold; for
    // example, 4096 bytes of pages with a size of 1000 encode 1000 bytes.
    const size_t size = std::min<size_t>(pages.size(), record->contents_size());
    std::vector<uint32_t> values;
    if (!vocab::EncodeContents(*v, std::span(pages.data(), size), AutoMarksAsked(*record), values)) {
      record->SetContentsPages("");
      return false;
    }
    // The values as stored (little-endian, as in memory here); the record
    // fills the last page with zeros.
    static_assert(std::endian::native == std::endian::little);
    return record->SetContentsPages(
        std::string_view(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(uint32_t)));
  }

  std::string Decode(const uint8_t* data, size_t length) override {
    EnsureGlobalVocabulary();
    const std::shared_ptr<const vocab::Vocabulary> v = Global().Current();
    static const vocab::VocTable kNoWords;
    // Without a vocabulary an empty word table is used, so decoding still runs over the data.
    return vocab::DecodeContents(v ? v->words() : kNoWords, std::span(data, length));
  }
};

}  // namespace

bool EnsureGlobalVocabulary() {
  if (Global().HasWords()) return true;
  registry::HiveData hive;
  if (registry::Read(registry::Hive::kLocalMachine, &hive) != 0 || !hive.HasKey(kVocabsKey)) {
    EngineLog("Error loading vocs!\n");
    return false;
  }
  const auto values = hive.Values(kVocabsKey);
  // The first value must be a string, and both its name and its data must fit in 259 characters;
  // otherwise nothing is loaded.
  if (values.empty() || values[0].second.type != registry::REG_SZ || values[0].first.size() > kMaxVocabName ||
      values[0].second.data.size() > kMaxVocabName) {
    EngineLog("Error loading vocs!\n");
    return false;
  }
  const auto& [name, value] = values[0];
  std::string path = value.data;
  for (char& ch : path) {
    if (ch == '\\') ch = '/';  // stored names may use either separator
  }
  if (!Global().Load(name, path, Log)) return false;
  // After a load, every catalogue entry is pointed at the new vocabulary, replacing whatever it
  // held.
  for (auto& entry : State().catalogue) entry->vocabulary = Global().Current();
  return Global().HasWords();
}

bool AttachVocabulary(DatabaseEntry& entry, bool on) {
  if (!on) {
    entry.vocabulary.reset();
    return true;
  }
  if (!Global().HasWords()) EnsureGlobalVocabulary();
  entry.vocabulary = Global().Current();
  return entry.vocabulary != nullptr;
}

void LoadGlobalVocabularies() {
  static VocabularyCodec codec;
  State().contentsCodec = &codec;
  EnsureGlobalVocabulary();
}

void UnloadGlobalVocabularies() {
  Global().Unload(Log);
  for (auto& entry : State().catalogue) entry->vocabulary.reset();
}

std::shared_ptr<const vocab::Vocabulary> CurrentGlobalVocabulary() {
  EnsureGlobalVocabulary();
  return Global().Current();
}

}  // namespace qelix::service
