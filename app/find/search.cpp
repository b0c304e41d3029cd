/*
 * Runs one search through a short-lived Finder that holds references to the caller's options,
 * result and error. Run goes in a fixed order: pick the databases, fetch their record bases, open
 * one connection over all of them, search, check every index, then read each chosen document. The
 * first failure stops the run and leaves its message in error, and documents read before it stay
 * in the result.
 */
#include "app/find/search.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/find/documents.h"
#include "common/text/text.h"

namespace qelix::find {

namespace {

// State shared between the steps: found_ and mark_words_ are set by Search and read by
// ReadDocument, record_bases_ is set by Run, and roots_ fills lazily.
class Finder {
 public:
  Finder(engine::Client& client, const FindOptions& options, FindResult* result, std::string* error)
      : client_(client), options_(options), result_(*result), error_(*error) {}

  bool Run() {
    if (!ChooseDatabases()) return false;
    if (engine::Status s = client_.RecordBases(result_.databases, &record_bases_); !s.ok())
      return Fail(s.message());
    if (engine::Status s = client_.Open(result_.databases, &connection_); !s.ok())
      return Fail(s.message());
    return Search() && IndexesLoaded() && ReadDocuments();
  }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // The databases named on the command line, spelt as the catalogue has
  // them (names compare ignoring case), or the whole catalogue.
  bool ChooseDatabases() {
    std::vector<std::string> catalogue;
    if (engine::Status s = client_.Catalogue(&catalogue); !s.ok()) return Fail(s.message());
    if (options_.databases.empty()) {
      if (catalogue.empty()) return Fail("There are no databases created.");
      // With no names given the whole catalogue is taken and the loop below does nothing.
      result_.databases = catalogue;
    }
    for (const std::string& wanted : options_.databases) {
      const std::string ansi = text::Utf8ToCp1251(wanted);
      auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const std::string& name) {
        return text::EqualsIgnoreCase1251(text::Utf8ToCp1251(name), ansi);
      });
      if (it == catalogue.end()) return Fail("Unknown Database: " + wanted + ".");
      // A name given twice, in any case, is kept once in the catalogue's spelling, so "news;NEWS"
      // yields one entry.
      if (std::find(result_.databases.begin(), result_.databases.end(), *it) == result_.databases.end())
        result_.databases.push_back(*it);
    }
    // Extra databases are dropped with a warning rather than refused.
    if (result_.databases.size() > kMaxDatabases) {
      std::fprintf(stderr, "qelix-find: searching the first %zu of %zu databases\n", kMaxDatabases,
                   result_.databases.size());
      result_.databases.resize(kMaxDatabases);
    }
    return true;
  }

  bool Search() {
    const std::string lowered = LowerQuery(options_.query);
    std::string paradigms;
    // A failed paradigm request is not an error: the empty answer makes MarkWordsFrom fall back to
    // the lowered line.
    if (!connection_->Paradigms(ParadigmaSource(lowered), &paradigms).ok()) paradigms.clear();
    mark_words_ = std::make_unique<MarkWords>(MarkWordsFrom(paradigms, lowered));
    if (engine::Status s = connection_->Search(FormRequest(lowered, options_.modes),
                                               SearchFlags(options_.modes), &found_);
        !s.ok())
      return Fail(s.message());
    result_.msec = found_.msec;
    result_.found_pages = found_.found_pages;
    result_.found_documents = found_.found_records;
    return true;
  }

  // A database without a loaded index answers every search with nothing:
  // that is a fault to report, not an empty result.
  bool IndexesLoaded() {
    for (const std::string& name : result_.databases) {
      if (client_.DWValueByName(name, engine::value::kIndexLoaded) == 0)
        return Fail("The index of database " + name +
                    " is missing or damaged: nothing can be found in it. Create or update the database again.");
    }
    return true;
  }

  bool ReadDocuments() {
    // Nothing found is a success with no documents, and the dated list is then never fetched.
    if (found_.found_pages == 0) return true;
    std::vector<uint32_t> dated;
    if (options_.sort == SortOrder::kDate) {
      if (engine::Status s = connection_->DatedRecords(&dated); !s.ok()) return Fail(s.message());
    }
    std::map<uint32_t, uint32_t> weights;
    // found_.weights is indexed in step with found_.records; the map lets each record's weight be
    // looked up after reordering.
    for (size_t i = 0; i < found_.records.size(); ++i) weights[found_.records[i]] = found_.weights[i];
    std::vector<uint32_t> order = OrderRecords(found_.records, dated, options_.sort);
    // The limit applies after ordering, so it keeps the first N in the chosen sort; 0 keeps all.
    if (options_.limit != 0 && order.size() > options_.limit) order.resize(options_.limit);
    for (uint32_t record : order) {
      FoundDocument doc;
      if (!ReadDocument(record, &doc)) return false;
      doc.weight = weights[record];
      result_.documents.push_back(std::move(doc));
    }
    return true;
  }

  // The display name: a parameter "Name" / "Название", else the title the
  // reader found, else the file name without its folder.
  static std::string DisplayName(const engine::RecordMembers& members, const std::string& file) {
    for (const auto& [name, value] : members.user_params) {
      const std::string ansi = text::Utf8ToCp1251(name);
      // The first parameter with either name wins, even when its value is empty.
      if (text::EqualsIgnoreCase1251(ansi, "Name") ||
          text::EqualsIgnoreCase1251(ansi, "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5"))
        return value;
    }
    if (!members.name.empty()) return members.name;
    // The path has forward slashes only, since ExpandFileName converted them.
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
  }

  std::string Root(size_t database, int n) {
    auto key = std::make_pair(database, n);
    auto it = roots_.find(key);
    // Lookups are cached per database index and alias number, failed ones too as an empty root,
    // which ExpandFileName then leaves unexpanded.
    if (it != roots_.end()) return it->second;
    com::Variant value;
    std::string root;
    if (client_.ValueByName(result_.databases[database],
                            engine::value_name::kRootPrefix + std::to_string(n), &value)
            .ok() &&
        value.IsString())
      root = value.str();
    return roots_[key] = root;
  }

  bool ReadDocument(uint32_t record, FoundDocument* doc) {
    // record_bases_ holds the first global record number of each database in ascending order; the
    // last base not above the record picks the database. Example: bases {0,100,250} and record 120
    // give database 1, record 20.
    const auto after = std::upper_bound(record_bases_.begin(), record_bases_.end(), record);
    const size_t database = static_cast<size_t>(after - record_bases_.begin()) - 1;
    doc->database = result_.databases[database];
    doc->record = record - record_bases_[database];
    engine::RecordMembers members;
    if (engine::Status s = connection_->ReadMembers(record, &members); !s.ok())
      return Fail(s.message() + " (record " + std::to_string(doc->record) + " of " + doc->database + ")");
    doc->file = ExpandFileName(members.file_name, [&](int n) { return Root(database, n); });
    doc->type = members.type;
    doc->name = DisplayName(members, doc->file);
    // Page numbers are made relative to the document's first page, so 0 is its member page, whose
    // markup MemberPageText turns into "name: value; " text.
    const uint32_t first = found_.PagesOf(record).first;
    for (uint32_t p : found_.FoundPagesOf(record)) {
      std::string text;
      if (engine::Status s = connection_->ReadPage(p, &text); !s.ok())
        return Fail(s.message() + " (page " + std::to_string(p - first) + " of " + doc->file + ")");
      const uint32_t page = p - first;
      if (page == 0) text = MemberPageText(text);
      doc->pages.push_back({page, MakeSnippet(text, *mark_words_)});
    }
    return true;
  }

  engine::Client& client_;
  const FindOptions& options_;
  FindResult& result_;
  std::string& error_;
  std::unique_ptr<engine::Connection> connection_;
  engine::FoundSet found_;
  std::vector<uint32_t> record_bases_;
  std::unique_ptr<MarkWords> mark_words_;
  std::map<std::pair<size_t, int>, std::string> roots_;
};

}  // namespace

bool RunFind(engine::Client& client, const FindOptions& options, FindResult* result,
             std::string* error) {
  *result = FindResult();
  result->query = options.query;
  return Finder(client, options, result, error).Run();
}

}  // namespace qelix::find
