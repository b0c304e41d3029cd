// The search application's side of the engine: the typed client, the
// catalogue with every value of each entry, the open connection on one or
// several databases, and the search pipeline that turns the query edit's
// text into a request and the result into a ResultState. No Qt widgets:
// the main window drives it and shows the texts it answers.
//
// Threads: used by the user-interface thread only. The navigator's worker
// thread gets its own connection from OpenWorkerConnection().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/qelix/result_state.h"
#include "qelix/engine/client.h"

namespace qelix::app {

struct CatalogueRow {
  std::string name;
  std::string display_name;
  uint32_t creation_parameters = 0;
  std::string creation_filter;
  std::string creation_sources;
  std::string database_folder;
  std::string base_path;
  uint64_t database_size = 0;
  uint64_t index_size = 0;
  uint32_t page_unit = 2048;
  uint32_t records = 0;
  uint32_t vocabulary_size = 0;
  uint32_t constant32 = 32;
  double documents_size = 0;
  // Completed when the entry is opened.
  uint64_t data_bytes = 0;
  uint32_t data_records = 0;
  std::string creation_time, vocabulary_time, index_time;
  std::vector<uint32_t> type_counts;
  uint64_t last_modified = 0;  // a 64-bit file time
  uint32_t total_pages = 0;
  double average_page = 2048;
};

// What the main window shows of one document.
struct DocumentInfo {
  int record = -1;
  std::string path;     // full path, root alias expanded
  std::string file;     // name without folder
  std::string folder;
  std::string display_name;
  std::string date;
  int32_t type = 0;
  std::string database;  // "CurDB"
  int64_t size = 0;
  int32_t pict_base = 0;
  std::string create_time, access_time, write_time;
  std::vector<std::pair<std::string, std::string>> params;
  int text_pages = 0;
};

// The modes and inputs of one search.
struct SearchInput {
  std::string text;          // the query edit's text
  uint32_t distance = 5;     // 1..100 from the slider
  bool in_found = false;     // "Find in found documents" / Ctrl
  bool text_only = false;    // "Find in text only"
  bool words_order = false;  // "Find with words order" / Shift
  bool pictures = false;     // "Find pictures"
  std::vector<std::pair<std::string, std::string>> filter;  // "Filtered search" pairs
};

class Session {
 public:
  // Makes the engine object in the host; the catalogue is loaded.
  engine::Status Connect();
  bool connected() const { return client_ != nullptr; }
  engine::Client* client() const { return client_.get(); }
  void Disconnect();

  // Reads the catalogue anew (at most 256 entries).
  engine::Status LoadCatalogue();
  const std::vector<CatalogueRow>& catalogue() const { return catalogue_; }
  int current() const { return current_; }
  // Index of the entry named `name` ignoring case; -1 when none.
  int FindEntry(const std::string& name) const;
  // Appends an entry that the engine does not hold yet (a database about to
  // be created). Refused (false) when 255 entries are held, when the name
  // holds "\", "/", ":" or ".", or when an entry's name or display name equals
  // it ignoring case. The next LoadCatalogue replaces it by the engine's.
  bool AddEntry(const CatalogueRow& row);
  // The entry whose database file is `path` (ignoring case): its base path,
  // or its sources folder and name with ".kvr"; -1 when none.
  int FindEntryByFile(const std::string& path) const;

  // Opens catalogue entries together (closing what was open). The
  // messages to show come back in *warnings (index corrupt, empty).
  engine::Status Open(const std::vector<int>& entries, uint32_t regime, size_t type_count,
                      std::vector<std::string>* warnings);
  void Close();
  bool open() const { return connection_ != nullptr; }
  engine::Connection* connection() const { return connection_.get(); }
  const std::vector<std::string>& open_names() const { return open_names_; }
  std::string OpenTitle() const;  // the names joined with ";"
  // A second connection on the open databases, for another thread.
  engine::Status OpenWorkerConnection(std::unique_ptr<engine::Connection>* connection) const;
  // Whether the open database has its own start page.
  bool has_start_page() const { return has_start_page_; }

  ResultState& result() { return result_; }
  const ResultState& result() const { return result_; }

  // The whole request pipeline; fills the result state and the mark words.
  engine::Status Search(const SearchInput& input);
  // Rebuilds the found order for `key` and `direction`.
  engine::Status Sort(SortKey key, SortDirection direction);
  SortKey sort_key() const { return sort_key_; }
  SortDirection sort_direction() const { return sort_direction_; }
  void ClearResults();

  const std::string& mark_words() const { return mark_words_; }
  const std::string& last_request() const { return last_request_; }
  // The request as typed in the last search.
  const std::string& last_query() const { return last_query_; }
  uint32_t last_flags() const { return last_flags_; }
  int search_msec() const { return search_msec_; }
  // The words to mark for a lower-cased request: the mark words of its
  // "#x" references and the forms of its other words.
  std::string MarkWordsFor(const std::string& lowered);
  // The mark words of saved result slot i (0..25, "#a".."#z").
  std::array<std::string, 26>& slot_marks() { return slot_marks_; }

  // Members of `record` for the document bar, the header and the
  // information dialog. Uses the open connection's working record.
  engine::Status ReadDocument(int record, DocumentInfo* info);
  // The text of page `page` with "ё"/"Ё" read as "е"/"Е".
  engine::Status ReadPage(uint32_t page, std::string* text);
  // The bytes of picture k of a document (an image file), or empty.
  std::vector<uint8_t> ReadPicture(const DocumentInfo& doc, int k);

 private:
  std::string Root(const std::string& database, int n);
  void CompleteEntry(CatalogueRow* row, size_t type_count);

  std::unique_ptr<engine::Client> client_;
  std::vector<CatalogueRow> catalogue_;
  int current_ = -1;
  std::unique_ptr<engine::Connection> connection_;
  std::vector<std::string> open_names_;
  bool has_start_page_ = false;
  ResultState result_;
  std::vector<uint32_t> ranked_;  // found records, heaviest first
  SortKey sort_key_ = kSortRank;
  SortDirection sort_direction_ = kDescending;
  std::string mark_words_, last_request_, last_query_;
  uint32_t last_flags_ = 0;
  int search_msec_ = 0;
  std::array<std::string, 26> slot_marks_;
  std::map<std::pair<std::string, int>, std::string> roots_;
};

// "ё"/"Ё" become "е"/"Е" (UTF-8).
std::string FoldYo(std::string text);

}  // namespace qelix::app
