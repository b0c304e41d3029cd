/*
 * Holds the engine client, the database catalogue, the open connection and the current search
 * result. Connect builds the catalogue from the engine. Open connects to one or more entries,
 * fills in details for the open row and sizes the ResultState from the record starts. Search
 * clears the old result, runs the query, copies the page bits, sorts and moves to the first found
 * page. Close undoes Open, including the joined row that a multi-database open appends. Mark words
 * and root paths are derived per query and cached per database respectively.
 */
#include "app/qelix/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/find/documents.h"
#include "app/find/find_query.h"
#include "common/draxil/le_bytes.h"
#include "common/text/text.h"

namespace qelix::app {

namespace {

using engine::Status;

// Upper bound on enumeration indices; the loop ends earlier at the first non-S_OK answer.
constexpr size_t kMaxCatalogue = 256;
// A new entry is refused once this many are held (one below the engine's).
constexpr size_t kMaxNewEntries = 255;

// Strings pass through; integers become decimal text; anything else becomes empty.
std::string Text(const com::Variant& v) {
  if (v.IsString()) return v.str();
  if (auto n = v.ToInt64()) return std::to_string(*n);
  return std::string();
}

double Number(const com::Variant& v) {
  // Text that does not parse gives 0 from strtod, like a non-numeric variant.
  if (v.IsString()) return std::strtod(v.str().c_str(), nullptr);
  return v.ToDouble().value_or(0);
}

}  // namespace

// Passes the text through MarkWordsFrom with an empty query.
std::string FoldYo(std::string text) { return find::MarkWordsFrom(text, ""); }

Status Session::Connect() {
  // The old client is dropped first, so a failed connect leaves no client behind.
  client_.reset();
  if (Status s = engine::Client::ConnectHost(&client_); !s.ok()) {
    client_.reset();
    return s;
  }
  current_ = -1;
  return LoadCatalogue();
}

void Session::Disconnect() {
  Close();
  client_.reset();
  catalogue_.clear();
}

Status Session::LoadCatalogue() {
  CatalogueRow open_row;
  // Saved before clearing because the open row holds details from CompleteEntry that enumeration
  // does not fill.
  if (!open_names_.empty() && current_ >= 0 && static_cast<size_t>(current_) < catalogue_.size())
    open_row = catalogue_[current_];
  catalogue_.clear();
  // Without a client the catalogue stays empty.
  if (!client_) return Status(com::E_POINTER, "");
  for (uint32_t n = 0; n < kMaxCatalogue; ++n) {
    std::string name;
    const com::HRESULT hr = client_->flat().EnumDataBases(n, &name);
    if (hr != com::S_OK) {
      // Access denied is reported only on the first index; at any later index it simply ends the
      // list.
      if (n == 0 && hr == com::E_ACCESSDENIED) return Status(hr, "You have not enough access rights.");
      break;
    }
    CatalogueRow row;
    row.name = row.display_name = name;
    com::Variant v;
    if (client_->ValueByName(name, engine::value_name::kCreationPath, &v).ok()) row.creation_sources = Text(v);
    if (client_->ValueByName(name, engine::value_name::kDocumentsSize, &v).ok()) row.documents_size = Number(v);
    if (client_->ValueByName(name, engine::value_name::kCreationFilter, &v).ok()) row.creation_filter = Text(v);
    if (client_->ValueByName(name, "CrParams", &v).ok())
      row.creation_parameters = static_cast<uint32_t>(v.ToInt64().value_or(0));
    if (client_->ValueByName(name, engine::value_name::kBasePath, &v).ok()) row.base_path = Text(v);
    namespace value = engine::value;
    // Each 64-bit size is built from its high and low 32-bit halves.
    row.database_size = (uint64_t{client_->DWValueByName(name, value::kMainFileSizeHigh)} << 32) |
                        client_->DWValueByName(name, value::kMainFileSizeLow);
    row.index_size = (uint64_t{client_->DWValueByName(name, value::kIndexFileSizeHigh)} << 32) |
                     client_->DWValueByName(name, value::kIndexFileSizeLow);
    row.vocabulary_size = client_->DWValueByName(name, value::kVocabularyFileSize);
    catalogue_.push_back(std::move(row));
  }
  // Entries may have come or gone: the open database keeps its completed
  // row and finds its new place.
  if (open_row.name.empty()) return Status::Ok();
  if (open_names_.size() == 1) {
    // A single database is found again by name; if it has gone, `current_` becomes -1 and its
    // saved row is dropped.
    current_ = FindEntry(open_names_[0]);
    if (current_ >= 0) catalogue_[current_] = std::move(open_row);
  } else {
    // A joined set has no entry of its own, so its row is appended at the end again.
    catalogue_.push_back(std::move(open_row));
    current_ = static_cast<int>(catalogue_.size()) - 1;
  }
  return Status::Ok();
}

int Session::FindEntry(const std::string& name) const {
  for (size_t i = 0; i < catalogue_.size(); ++i) {
    // Names compare case-insensitively after conversion to CP1251.
    if (text::EqualsIgnoreCase1251(text::Utf8ToCp1251(catalogue_[i].name), text::Utf8ToCp1251(name)))
      return static_cast<int>(i);
  }
  return -1;
}

bool Session::AddEntry(const CatalogueRow& row) {
  // Counts every held row, including a joined one.
  if (catalogue_.size() >= kMaxNewEntries) return false;
  // "/" as well as "\": on this system it separates the folders of the path.
  if (row.name.find_first_of("\\/:.") != std::string::npos) return false;
  const std::string wanted = text::Utf8ToCp1251(row.name);
  for (const CatalogueRow& held : catalogue_) {
    // A new name may not match any held row's name or display name.
    for (const std::string* name : {&held.name, &held.display_name}) {
      if (text::EqualsIgnoreCase1251(text::Utf8ToCp1251(*name), wanted)) return false;
    }
  }
  catalogue_.push_back(row);
  return true;
}

int Session::FindEntryByFile(const std::string& path) const {
  const std::string wanted = text::Utf8ToCp1251(path);
  for (size_t i = 0; i < catalogue_.size(); ++i) {
    const CatalogueRow& row = catalogue_[i];
    std::string in_sources = row.creation_sources;
    // A separator is added only if the sources path lacks one: "src" becomes "src/name.kvr".
    if (!in_sources.empty() && in_sources.back() != '/' && in_sources.back() != '\\') in_sources += '/';
    in_sources += row.name + ".kvr";
    for (const std::string& candidate : {row.base_path, in_sources}) {
      if (!candidate.empty() && text::EqualsIgnoreCase1251(text::Utf8ToCp1251(candidate), wanted))
        return static_cast<int>(i);
    }
  }
  return -1;
}

std::string Session::OpenTitle() const {
  std::string joined;
  // Names joined with ";", e.g. "a;b"; Close relies on that ";" to find the joined row.
  for (const std::string& name : open_names_) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

void Session::Close() {
  // The searcher is set inactive while the connection still exists, because its id is needed.
  if (connection_) client_->search().ActiveSearcher(connection_->id(), 0);
  connection_.reset();  // disconnects
  open_names_.clear();
  current_ = -1;
  has_start_page_ = false;
  ranked_.clear();
  result_ = ResultState();
  mark_words_.clear();
  search_msec_ = 0;
  roots_.clear();
  // The appended slot of a joined set goes with it.
  if (!catalogue_.empty() && catalogue_.back().name.find(';') != std::string::npos) catalogue_.pop_back();
}

Status Session::Open(const std::vector<int>& entries, uint32_t regime, size_t type_count,
                     std::vector<std::string>* warnings) {
  warnings->clear();
  // Closing first means a failed open leaves nothing open and `current_` at -1.
  Close();
  if (!client_ || entries.empty()) return Status::Ok();
  std::vector<std::string> names;
  for (int i : entries) {
    // Every index is checked before the engine is asked to open anything.
    if (i < 0 || static_cast<size_t>(i) >= catalogue_.size()) return Status(engine::kFailed, "Can't open database!");
    names.push_back(catalogue_[i].name);
  }
  if (Status s = client_->Open(names, &connection_); !s.ok()) {
    connection_.reset();
    const bool denied = s.code() == com::E_ACCESSDENIED;
    return Status(s.code(), denied ? "Can't open database! You have not enough access rights."
                                   : "Can't open database!");
  }
  open_names_ = names;
  if (entries.size() == 1) {
    current_ = entries[0];
  } else {
    CatalogueRow joined;
    joined.name = joined.display_name = OpenTitle();
    catalogue_.push_back(std::move(joined));
    current_ = static_cast<int>(catalogue_.size()) - 1;
  }
  CompleteEntry(&catalogue_[current_], type_count);

  std::vector<uint32_t> starts;
  uint32_t pages = 0;
  // The engine's list ends with the page count: {0, 4, 9, 12} gives 12 pages and starts {0, 4, 9},
  // and Reset appends 12 again.
  if (connection_->RecordStarts(&starts).ok() && !starts.empty()) {
    pages = starts.back();
    starts.pop_back();
  } else {
    starts.clear();
  }
  result_.Reset(pages, std::move(starts));

  // Both checks only add warnings; the open still succeeds.
  if (client_->search().ActiveSearcher(connection_->id(), regime ? 3 : 1) != com::S_OK)
    warnings->push_back("Search index is corrupt or empty. Try to update database using \"Update\" button.");
  // The empty-database warning applies to a single entry other than entry 0.
  if (entries.size() == 1 && entries[0] != 0 && pages == 0) warnings->push_back("Database is empty");
  com::Variant page;
  has_start_page_ = client_->flat().GetDataFile(connection_->id(), "Interface/index.html", &page) == com::S_OK &&
                    page.IsArray();
  return Status::Ok();
}

void Session::CompleteEntry(CatalogueRow* row, size_t type_count) {
  namespace value = engine::value;
  namespace name = engine::value_name;
  engine::Connection& c = *connection_;
  row->database_size = c.DWValue64(value::kMainFileSizeLow, value::kMainFileSizeHigh);
  row->index_size = c.DWValue64(value::kIndexFileSizeLow, value::kIndexFileSizeHigh);
  row->data_bytes = c.DWValue64(value::kDataBytesLow, value::kDataBytesHigh);
  row->data_records = c.DWValue(value::kDataRecords);
  row->vocabulary_size = c.DWValue(value::kVocabularyFileSize);
  com::Variant v;
  if (c.Value(name::kCreationTime, &v).ok()) row->creation_time = Text(v);
  if (c.Value(name::kCreationPath, &v).ok()) row->creation_sources = Text(v);
  if (c.Value(name::kCreationFilter, &v).ok()) row->creation_filter = Text(v);
  if (c.Value(name::kDocumentsSize, &v).ok()) row->documents_size = Number(v);
  if (c.Value(name::kVocabularyTime, &v).ok()) row->vocabulary_time = Text(v);
  if (c.Value(name::kIndexTime, &v).ok()) row->index_time = Text(v);
  row->type_counts.clear();
  // Type counts are numbered from 1; a missing value counts as 0.
  for (size_t t = 1; t <= type_count; ++t) {
    row->type_counts.push_back(c.Value(name::kTypeCountPrefix + std::to_string(t), &v).ok()
                                   ? static_cast<uint32_t>(Number(v))
                                   : 0);
  }
  c.RecordCount(&row->records);
  row->last_modified = c.DWValue64(value::kLastModTimeLow, value::kLastModTimeHigh);
  c.RealPageCount(&row->total_pages);
  // With no pages known, the average falls back to 2048 instead of dividing by zero.
  row->average_page = row->total_pages ? static_cast<double>(row->database_size) / row->total_pages : 2048;
}

Status Session::OpenWorkerConnection(std::unique_ptr<engine::Connection>* connection) const {
  if (!client_ || open_names_.empty()) return Status(engine::kFailed, "There is no selected database");
  // A second connection to the same names, separate from `connection_`.
  return client_->Open(open_names_, connection);
}

void Session::ClearResults() {
  result_.ClearFound();
  ranked_.clear();
  mark_words_.clear();
  last_query_.clear();
  search_msec_ = 0;
}

std::string Session::MarkWordsFor(const std::string& lowered) {
  // Saved-result tokens bring their own mark words; the rest gets its paradigms.
  std::string marks;
  // Each "#" followed by a letter adds that slot's mark words and a space: "#B" and "#b" both take
  // slot 1, since `| 0x20` lowercases the letter.
  for (size_t i = 0; i + 1 < lowered.size(); ++i) {
    const char c = lowered[i + 1];
    if (lowered[i] == '#' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      marks += slot_marks_[(c | 0x20) - 'a'] + " ";
  }
  std::string forms;
  if (connection_ && connection_->Paradigms(find::ParadigmaSource(lowered), &forms).ok()) marks += FoldYo(forms);
  return find::MarkWordsFrom(marks, lowered);
}

Status Session::Search(const SearchInput& input) {
  const auto began = std::chrono::steady_clock::now();
  if (!connection_) return Status(engine::kFailed, "There is no selected database");
  // Cleared first, so a failed search leaves an empty result, not the previous one.
  ClearResults();

  last_query_ = input.text;
  const std::string lowered = find::LowerQuery(input.text);
  mark_words_ = MarkWordsFor(lowered);

  find::QueryModes modes;
  modes.pictures = input.pictures;
  modes.filter = input.filter;
  last_request_ = find::FormRequest(lowered, modes);
  // Only the low 8 bits of the distance reach the flags.
  last_flags_ = engine::find::Flags(input.distance & 0xFF, input.words_order, input.text_only, input.in_found);

  engine::FoundSet found;
  if (Status s = connection_->Search(last_request_, last_flags_, &found); !s.ok()) return s;
  if (!found.page_bits.empty()) {
    // Engine bits are copied only up to the size Reset gave; any extra engine bytes are ignored.
    std::fill(result_.bits.begin(), result_.bits.end(), 0);
    std::copy_n(found.page_bits.begin(), std::min(found.page_bits.size(), result_.bits.size()),
                result_.bits.begin());
  }
  result_.found_pages = found.found_pages;
  result_.found_documents = found.found_records;
  ranked_ = found.records;
  // Sorting and positioning run only when pages were found; otherwise `order` stays empty and
  // HasFound is false.
  if (result_.found_pages != 0) {
    if (Status s = Sort(sort_key_, sort_direction_); !s.ok()) return s;
    result_.FirstFound();
    result_.FollowCurrentPage();
  }
  search_msec_ = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
  return Status::Ok();
}

Status Session::Sort(SortKey key, SortDirection direction) {
  sort_key_ = key;
  sort_direction_ = direction;
  // The key and direction are kept even when nothing is sorted, so the next Search uses them.
  if (!connection_ || result_.found_documents == 0) return Status::Ok();
  std::vector<uint32_t> records = ranked_;
  if (key == kSortDate) {
    // The date key replaces the ranked records with the engine's dated list before BuildOrder.
    if (Status s = connection_->DatedRecords(&records); !s.ok()) return s;
  }
  result_.order = BuildOrder(key, direction, records, result_.found_documents);
  return Status::Ok();
}

std::string Session::Root(const std::string& database, int n) {
  const auto key = std::make_pair(database, n);
  // Empty results are cached too, so a missing root is asked for only once per database and
  // number.
  if (auto it = roots_.find(key); it != roots_.end()) return it->second;
  com::Variant v;
  std::string root;
  if (client_->ValueByName(database, engine::value_name::kRootPrefix + std::to_string(n), &v).ok() && v.IsString())
    root = v.str();
  return roots_[key] = root;
}

Status Session::ReadDocument(int record, DocumentInfo* info) {
  *info = DocumentInfo();
  if (!connection_) return Status(engine::kFailed, "There is no selected database");
  engine::RecordMembers m;
  if (Status s = connection_->ReadMembers(static_cast<uint32_t>(record), &m); !s.ok()) return s;
  com::Variant db;
  if (connection_->Member("CurDB", &db).ok() && db.IsString()) info->database = db.str();
  // When the record does not name its database, the first open name is used for the roots.
  const std::string database = info->database.empty() && !open_names_.empty() ? open_names_[0] : info->database;
  info->record = record;
  info->path = find::ExpandFileName(m.file_name, [&](int n) { return Root(database, n); });
  // File and folder split at the last "/"; a path without one is all file and no folder.
  const size_t slash = info->path.find_last_of('/');
  info->file = slash == std::string::npos ? info->path : info->path.substr(slash + 1);
  info->folder = slash == std::string::npos ? std::string() : info->path.substr(0, slash);
  info->type = m.type;
  info->size = m.size;
  info->pict_base = m.pict_base;
  info->create_time = m.create_time;
  info->access_time = m.access_time;
  info->write_time = m.write_time;
  info->display_name = info->file;
  for (const auto& [name, value] : m.user_params) {
    // Names are cut to 63 bytes and values to 259 bytes; the matches below compare the full name,
    // and a later match overwrites an earlier one.
    info->params.emplace_back(name.substr(0, 63), value.substr(0, 259));
    const std::string folded = text::Utf8ToCp1251(name);
    if (text::EqualsIgnoreCase1251(folded, "Name") ||
        text::EqualsIgnoreCase1251(folded, "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5"))  // "Название"
      info->display_name = value;
    if (text::EqualsIgnoreCase1251(folded, "Date") ||
        text::EqualsIgnoreCase1251(folded, "\xC4\xE0\xF2\xE0"))  // "Дата"
      info->date = value;
  }
  // Gives 0 for a record outside the starts list.
  info->text_pages = result_.TextPages(record);
  return Status::Ok();
}

Status Session::ReadPage(uint32_t page, std::string* text) {
  if (!connection_) return Status(engine::kFailed, "There is no selected database");
  Status s = connection_->ReadPage(page, text);
  if (s.ok()) *text = FoldYo(std::move(*text));
  return s;
}

std::vector<uint8_t> Session::ReadPicture(const DocumentInfo& doc, int k) {
  if (!connection_ || k < 0) return {};
  com::Variant record;
  if (client_->flat().GetDataRecord(connection_->id(), static_cast<uint32_t>(doc.pict_base + k), &record) !=
          com::S_OK ||
      !record.IsArray())
    return {};
  const uint8_t* bytes = record.bytes();
  const size_t count = record.byte_count();
  // The record must hold at least the block header before the total at byte offset 4 is read.
  if (count < engine::stored::kBlockHeaderSize) return {};
  const uint32_t total = draxil::Le32(std::span(bytes, count), 4);
  // The stored total may not exceed what was returned: count 100, total 80, header H gives bytes H
  // up to 80.
  const size_t end = std::min<size_t>(total, count);
  if (end <= engine::stored::kBlockHeaderSize) return {};
  return std::vector<uint8_t>(bytes + engine::stored::kBlockHeaderSize, bytes + end);
}

}  // namespace qelix::app
