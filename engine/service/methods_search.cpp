// Search and result methods of KVRFlat: FindByText over the databases of
// a connection, and every later question about its results.
//
// A search runs under the engine lock: it reads the databases' tables and
// index handles (positioned reads) and rewrites the connection's
// SearchState. Databases a build owns (busy) or that may not be read make
// FindByText answer E_PENDING before anything changes.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/tick.h"
#include "engine/index/field_table.h"
#include "engine/index/mapped_index.h"
#include "engine/search/execution.h"
#include "engine/search/hits.h"
#include "engine/search/query_parser.h"
#include "engine/search/results.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/frame.h"
#include "engine/service/index_hooks.h"
#include "engine/service/kvrflat.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::service {

namespace {

using base::EngineLog;
using com::E_ACCESSDENIED;
using com::E_INVALIDARG;
using com::E_PENDING;
using com::S_OK;

constexpr uint64_t kMinResultCap = 2000000;

DatabaseEntry* EntryAt(uint32_t index) {
  EngineState& s = State();
  return index < s.catalogue.size() ? s.catalogue[index].get() : nullptr;
}

bool AnyDatabaseHas(const ConnectionEntry& c, uint32_t status_bits) {
  for (uint32_t k = 0; k < c.databaseCount; ++k) {
    if (DatabaseEntry* e = EntryAt(c.databases[k]); e && (e->status & status_bits)) return true;
  }
  return false;
}

// The layouts of the connection's databases; a closed one has no records.
std::vector<search::DatabaseLayout> Layouts(const ConnectionEntry& c) {
  std::vector<search::DatabaseLayout> layouts(c.databaseCount);
  for (uint32_t k = 0; k < c.databaseCount; ++k) {
    DatabaseEntry* e = EntryAt(c.databases[k]);
    if (!e || !e->is_open()) continue;
    const storage::DatabaseFiles& f = *e->files;
    layouts[k].records = f.page_pointers();
    layouts[k].first_real_pages = f.first_real_pages();
    layouts[k].real_page_offsets = f.real_page_offsets();
    layouts[k].storage_pages = f.page_count();
    layouts[k].dates = f.date_list();
  }
  return layouts;
}

// Whether a database's records lie in file order (each ending at or after
// the end of the one before), remembered between searches because the
// check walks every record. Appending keeps the order. Only a record
// rewritten behind the others or shrunk in place can break it: the first
// grows the page count and the main file, the second lowers the page
// count, and only writes that grow the main file raise the page count
// again, so the key (table, records, pages, file size) no longer matches.
// Optimizing lays the records out in order in a new table; clearing or
// closing the database closes the index and drops this with it.
struct RecordOrder {
  const storage::PagePointer* table = nullptr;
  size_t records = 0;
  uint32_t pages = 0;
  uint64_t file_size = 0;
  bool known = false;
  bool in_file_order = false;
};

bool InFileOrder(const storage::DatabaseFiles& f, RecordOrder* order) {
  const std::span<const storage::PagePointer> records = f.page_pointers();
  const uint64_t file_size = f.Locate(f.record_count()).offset;
  if (!order->known || order->table != records.data() || order->records != records.size() ||
      order->pages != f.page_count() || order->file_size != file_size) {
    *order = {records.data(), records.size(), f.page_count(), file_size, true, search::RecordsInFileOrder(records)};
  }
  return order->in_file_order;
}

// What a search keeps of an open index between searches: the index file
// mapped for reading lists in place, the field table and the record
// order. All belong to one index handle and are dropped once it closes;
// every build, clear, combine or close of the database closes the handle
// before it touches these files. Used under the engine lock.
struct OpenedIndex {
  std::weak_ptr<const index::IndexHandle> handle;
  std::unique_ptr<index::MappedIndex> mapping;  // null: lists are read through the handle
  bool fields_loaded = false;
  std::optional<vocab::VocTable> fields;
  RecordOrder order;
};

OpenedIndex& Opened(const std::shared_ptr<const index::IndexHandle>& handle, const std::string& path) {
  static std::map<const index::IndexHandle*, OpenedIndex> opened;
  for (auto it = opened.begin(); it != opened.end();) it = it->second.handle.expired() ? opened.erase(it) : ++it;
  OpenedIndex& o = opened[handle.get()];
  if (o.handle.lock() != handle) {
    o = OpenedIndex{};
    o.handle = handle;
    o.mapping = index::MappedIndex::Open(path);
  }
  return o;
}

// The databases of a connection made ready for searching: index handles
// opened, vocabulary and (for the field search) field tables loaded.
struct SearchInputs {
  std::shared_ptr<const vocab::Vocabulary> vocabulary;
  std::vector<std::shared_ptr<const index::IndexHandle>> handles;
  std::vector<std::unique_ptr<search::GroupSource>> groups;
  std::vector<search::SearchDatabase> databases;
  std::vector<search::DatabaseLayout> layouts;
  bool with_fields = false;
};

// False when an index cannot be opened: the search then finds nothing.
bool Prepare(const ConnectionEntry& c, bool with_fields, SearchInputs* in) {
  in->vocabulary = CurrentGlobalVocabulary();
  in->databases.resize(c.databaseCount);
  in->layouts = Layouts(c);
  in->with_fields = with_fields;
  const uint32_t threshold = State().parameters.vectorStopThreshold;
  for (uint32_t k = 0; k < c.databaseCount; ++k) {
    search::SearchDatabase& db = in->databases[k];
    DatabaseEntry* e = EntryAt(c.databases[k]);
    if (!e || !e->is_open() || (e->status & (KVR_FLAG_NOREAD | KVR_FLAG_BUSY))) {
      db.skipped = true;
      continue;
    }
    if (!OpenIndex(*e, 1)) return false;
    std::shared_ptr<const index::IndexHandle> handle = IndexOf(*e);
    if (!handle) return false;
    const uint32_t pages = e->files->page_count();
    const std::string main_path = FsPath(e->path);
    OpenedIndex& opened = Opened(handle, storage::CompanionPath(main_path, storage::kIndexExt));
    in->layouts[k].in_file_order = InFileOrder(*e->files, &opened.order);
    if (opened.mapping) {
      in->groups.push_back(std::make_unique<search::MappedGroups>(*opened.mapping, pages, threshold));
    } else {
      in->groups.push_back(std::make_unique<search::IndexGroups>(*handle, pages, threshold));
    }
    in->handles.push_back(std::move(handle));
    db.words = {in->groups.back().get(), in->vocabulary.get(), pages, threshold};
    if (with_fields) {
      if (!opened.fields_loaded) {
        opened.fields = index::LoadFieldTable(storage::CompanionPath(main_path, storage::kFieldTableExt));
        opened.fields_loaded = true;
      }
      if (opened.fields) db.fields = &*opened.fields;
    }
  }
  return true;
}

// The databases of `c` ready for a search (with field tables when asked),
// prepared once for both searches of one FindByText; null when an index
// cannot be opened: the search then finds nothing and changes nothing.
const SearchInputs* Ready(const ConnectionEntry& c, bool with_fields, std::optional<SearchInputs>* in) {
  if (*in && ((*in)->with_fields || !with_fields)) return &**in;
  in->emplace();
  if (Prepare(c, with_fields, &**in)) return &**in;
  in->reset();
  return nullptr;
}

// One text or field search: the combined vector, filtered by `within`
// when asked, collected into the connection's results (without the bit
// set when `with_bits` is false).
void RunSearch(ConnectionEntry& c, const SearchInputs& in, search::SearchKind kind, std::string_view query,
               uint32_t flags, const std::vector<uint32_t>& within, bool with_bits) {
  search::SearchState& state = c.search;
  const search::SlotLookup slots = [&state](uint32_t n) -> const index::HitVector* {
    auto it = state.slots.find(n);
    return it == state.slots.end() ? nullptr : &it->second;
  };
  const std::vector<search::DatabaseLayout>& layouts = in.layouts;
  index::HitVector combined;
  if (!(flags & engine::find::kWithinFound)) {
    combined = search::SearchDatabases(kind, query, flags, in.databases, slots);
  } else if (kind == search::SearchKind::kText) {
    combined = search::SearchWithinRecords(query, flags, in.databases, slots, layouts, within);
  } else {
    combined = search::FilterByRecords(search::SearchDatabases(kind, query, flags, in.databases, slots), layouts, within);
  }
  const bool text_only = kind == search::SearchKind::kText && (flags & engine::find::kTextOnly);
  state.found = search::CollectFound(combined, text_only, layouts, with_bits);
  // The kept vector has every score 0.
  std::fill(combined.scores.begin(), combined.scores.end(), 0);
  state.current = std::move(combined);
}

}  // namespace

HRESULT KVRFlat::Find(uint32_t, uint32_t) {
  EngineLog("Find\n");
  return S_OK;
}

HRESULT KVRFlat::ActiveSearcher(uint32_t, uint32_t Active) {
  EngineLog("ACTIVESEARCHER %d\n", static_cast<int>(Active));
  return S_OK;
}

HRESULT KVRFlat::FindByText(uint32_t Id, const BStr& Text, uint32_t Flags) {
  EngineLog("FINDBYTEXT (%d): ",
            static_cast<int>((Flags >> engine::find::kDistanceShift) & engine::find::kMaxDistance));
  const uint32_t started = base::TickCount();
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (AnyDatabaseHas(*c, KVR_FLAG_NOREAD | KVR_FLAG_BUSY)) return E_PENDING;

  search::SearchState& state = c->search;
  // The previous search's records serve "search within found records".
  std::vector<uint32_t> within = std::move(state.found.records);
  state.found = {};
  if (state.current) *state.current = search::EmptyVector(state.current->distance);

  const std::string text = ToAnsiLossy(Text);
  if (!text.empty()) {
    const search::SplitQuery query = search::ExtractFieldConditions(text);
    std::optional<SearchInputs> inputs;
    if (!query.conditions.empty()) {
      const bool with_rest = search::HasLetterOrDigit(query.rest);
      const SearchInputs* in = Ready(*c, true, &inputs);
      // Only the records matter when the text search follows.
      if (in) RunSearch(*c, *in, search::SearchKind::kFields, query.conditions, Flags, within, !with_rest);
      if (with_rest) {
        within = state.found.records;
        state.found.page_weights.clear();
        state.found.record_weights.clear();
        if (state.current) *state.current = search::EmptyVector(state.current->distance);
        if (in && within.empty()) {
          // Nothing can match within no records: the text search's answer
          // without reading any list.
          EngineLog("Searching...\n");
          index::HitVector none = search::EmptyVector(1);
          state.found = search::CollectFound(none, false, in->layouts);
          state.current = std::move(none);
        } else if ((in = Ready(*c, false, &inputs))) {
          RunSearch(*c, *in, search::SearchKind::kText, query.rest, Flags | engine::find::kWithinFound, within, true);
        }
      }
    } else if (const SearchInputs* in = Ready(*c, false, &inputs)) {
      RunSearch(*c, *in, search::SearchKind::kText, text, Flags, within, true);
    }
    if (state.current) {
      const uint64_t cap = std::max<uint64_t>(
          uint64_t{State().parameters.resultThreshold} * state.found.bit_count / 100, kMinResultCap);
      if (state.current->coordinates.size() > cap) {
        search::Truncate(*state.current, cap);
        if (state.found.page_weights.size() > cap) state.found.page_weights.resize(cap);
      }
    }
  }
  EngineLog("%d msec\n", static_cast<int>(base::TickCount() - started));
  return S_OK;
}

HRESULT KVRFlat::NumberOfFound(uint32_t Id, uint32_t* Number) {
  EngineLog("NUMBEROFFOUND\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (Number) {
    const search::FoundSet& f = c->search.found;
    *Number = static_cast<uint32_t>(*Number == engine::found_count::kPages ? f.pages.size() : f.records.size());
  }
  return S_OK;
}

HRESULT KVRFlat::GetFoundRecordIndex(uint32_t Id, uint32_t nRec, uint32_t* nBDRec) {
  EngineLog("GETFOUNDRECORDINNDEX\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (nBDRec) {
    const std::vector<uint32_t>& records = c->search.found.records;
    *nBDRec = nRec < records.size() ? records[nRec] : 0xFFFFFFFF;
  }
  return S_OK;
}

HRESULT KVRFlat::GetFoundRecordPagesFound(uint32_t, uint32_t, uint32_t* Pages) {
  EngineLog("GETFOUNDRECORDPAGESFOUND\n");
  if (Pages) *Pages = 0;
  return S_OK;
}

HRESULT KVRFlat::GetFoundRecordPage(uint32_t Id, uint32_t, uint32_t, uint32_t*) {
  EngineLog("GETFOUNDRECORDPAGE\n");
  EngineLock lock = LockEngine();
  return LookupConnection(Id, lock) ? S_OK : E_ACCESSDENIED;
}

HRESULT KVRFlat::SaveResult(uint32_t Id, uint32_t n, uint32_t) {
  EngineLog("SAVE RESULT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (n < search::kResultSlots && c->search.current) c->search.slots[n] = *c->search.current;
  return S_OK;
}

HRESULT KVRFlat::RestoreResult(uint32_t Id, uint32_t mem) {
  EngineLog("RESTORE RESULT\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  search::SearchState& state = c->search;
  auto it = mem < search::kResultSlots ? state.slots.find(mem) : state.slots.end();
  if (it == state.slots.end()) return S_OK;
  state.current = it->second;
  // The bit set now counts storage pages.
  const std::vector<search::DatabaseLayout> layouts = Layouts(*c);
  state.found.bits = search::StoragePageBits(*state.current, layouts);
  state.found.bit_count = 0;
  for (const search::DatabaseLayout& db : layouts) state.found.bit_count += db.storage_pages;
  return S_OK;
}

HRESULT KVRFlat::CombineResults(uint32_t, uint32_t m1, uint32_t m2, uint32_t mr, uint32_t) {
  EngineLog("COMBINE RESULTS %d, %d, %d\n", static_cast<int>(m1), static_cast<int>(m2), static_cast<int>(mr));
  return -1;
}

HRESULT KVRFlat::GetResultDWORD(uint32_t Id, uint32_t mem, uint32_t, uint32_t* ret) {
  EngineLog("GETRESDWORD\n");
  if (!ret) return E_INVALIDARG;
  *ret = 0;
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c || mem >= search::kResultSlots || !c->search.slots.count(mem)) return -1;
  *ret = 1;
  return S_OK;
}

HRESULT KVRFlat::ClearResult(uint32_t Id, uint32_t mem) {
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (mem == 0xFFFFFFFF) {
    c->search.slots.clear();
  } else if (mem < search::kResultSlots) {
    c->search.slots.erase(mem);
  }
  return S_OK;
}

HRESULT KVRFlat::GetFoundContentsPage(uint32_t Id, uint32_t nPage, std::string* Cnt, uint32_t* nPages, uint32_t) {
  EngineLog("GETFOUNDCONTENTSPAGE\n");
  if (nPages) *nPages = 0;
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return S_OK;
  const std::vector<uint32_t>& list = c->search.found_contents;
  if (nPages) *nPages = static_cast<uint32_t>(list.size());
  if (nPage < list.size() && list[nPage] != 0) {
    uint32_t page = list[nPage] - 1;
    GetContentsPage(Id, &page, Cnt);
  }
  return S_OK;
}

HRESULT KVRFlat::GetFoundPages(uint32_t Id, Variant* vt) {
  EngineLog("GETFOUNDPAGES\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (AnyDatabaseHas(*c, KVR_FLAG_NOREAD)) return E_PENDING;
  if (!vt) return E_INVALIDARG;
  const search::FoundSet& found = c->search.found;
  const std::string kind = vt->IsString() ? vt->str() : std::string();
  if (kind == engine::found_pages::kRankedRecords) {
    if (!found.record_weights.empty()) *vt = Variant::UI4Array(search::RankedRecords(found));
  } else if (kind == engine::found_pages::kDatedRecords) {
    *vt = Variant::UI4Array(search::DatedRecords(found, Layouts(*c)));
  } else if (kind == engine::found_pages::kRank) {
    if (found.page_weights.empty()) return E_ACCESSDENIED;
    *vt = Variant::UI4Array(search::PageRanks(found));
  } else {
    if (found.bit_count == 0) return E_ACCESSDENIED;
    *vt = Variant::UI1Array(found.bits);
  }
  return S_OK;
}

HRESULT KVRFlat::GetPageRecNo(uint32_t Id, uint32_t nPage, uint32_t* recNo) {
  EngineLog("GETPAGERECNO\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (recNo) *recNo = search::PageRecord(nPage, Layouts(*c));
  return S_OK;
}

HRESULT KVRFlat::GetPagesRecNos(uint32_t Id, Variant* vt) {
  EngineLog("GETPAGERECNOS\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return E_ACCESSDENIED;
  if (AnyDatabaseHas(*c, KVR_FLAG_NOREAD)) return E_PENDING;
  for (uint32_t k = 0; k < c->databaseCount; ++k) {
    DatabaseEntry* e = EntryAt(c->databases[k]);
    if (!e || !e->is_open() || !vt) {
      EngineLog("Failed to access safe array!\n");
      return S_OK;
    }
  }
  *vt = Variant::UI4Array(search::FirstRealPages(Layouts(*c)));
  return S_OK;
}

}  // namespace qelix::service
