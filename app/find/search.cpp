#include "app/find/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/find/documents.h"
#include "common/text/text.h"
#include "qelix/engine/handshake.h"

namespace qelix::find {

namespace {

std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%8.8X", static_cast<unsigned>(hr));
  return text;
}

std::vector<uint32_t> Numbers(const Variant& v) {
  if (v.type() == (com::VT_ARRAY | com::VT_UI4)) return v.ui4_array();
  if (v.type() == (com::VT_ARRAY | com::VT_I4)) {
    const std::vector<int32_t>& a = v.i4_array();
    return std::vector<uint32_t>(a.begin(), a.end());
  }
  return {};
}

// A connection to one or several databases, disconnected when it goes.
class Connection {
 public:
  explicit Connection(std::shared_ptr<IKVRFlat> flat) : flat_(std::move(flat)) {}
  ~Connection() {
    if (id_ != 0) flat_->Disconnect(id_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  HRESULT Open(const std::string& names) {
    const base::Credentials c = base::MakeCredentials();
    return flat_->Connect(c.login, c.password, names, 0, &id_);
  }
  uint32_t id() const { return id_; }

 private:
  std::shared_ptr<IKVRFlat> flat_;
  uint32_t id_ = 0;
};

class Finder {
 public:
  Finder(std::shared_ptr<IKVRFlat> flat, const FindOptions& options, FindResult* result,
         std::string* error)
      : flat_(std::move(flat)), options_(options), result_(*result), error_(*error) {}

  bool Run() {
    search_ = com::QueryInterface<IKVRSearch>(flat_);
    page_ = com::QueryInterface<IKVRPage>(flat_);
    voc_ = com::QueryInterface<IKVRVoc>(flat_);
    record_ = com::QueryInterface<IKVRRecord>(flat_);
    if (!search_ || !page_ || !voc_ || !record_) return Fail("Can't fully connect to database!");
    if (!ChooseDatabases() || !CountRecords()) return false;

    Connection connection(flat_);
    std::string joined;
    for (const std::string& name : result_.databases) joined += (joined.empty() ? "" : ";") + name;
    if (HRESULT hr = connection.Open(joined); hr != 0) {
      return Fail(hr == com::E_ACCESSDENIED ? "Can't open database! You have not enough access rights."
                                            : "Can't open database! Error " + HexCode(hr));
    }
    id_ = connection.id();
    return Search() && ReadDocuments();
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
    for (uint32_t n = 0; n < 256; ++n) {
      std::string name;
      const HRESULT hr = flat_->EnumDataBases(n, &name);
      if (hr != 0) {
        if (n == 0 && hr == com::E_ACCESSDENIED) return Fail("You have not enough access rights.");
        break;
      }
      catalogue.push_back(name);
    }
    if (options_.databases.empty()) {
      if (catalogue.empty()) return Fail("There are no databases created.");
      result_.databases = catalogue;
    }
    for (const std::string& wanted : options_.databases) {
      const std::string ansi = text::Utf8ToCp1251(wanted);
      auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const std::string& name) {
        return text::EqualsIgnoreCase1251(text::Utf8ToCp1251(name), ansi);
      });
      if (it == catalogue.end()) return Fail("Unknown Database: " + wanted + ".");
      if (std::find(result_.databases.begin(), result_.databases.end(), *it) == result_.databases.end())
        result_.databases.push_back(*it);
    }
    if (result_.databases.size() > kMaxDatabases) {
      std::fprintf(stderr, "qelix-find: searching the first %zu of %zu databases\n", kMaxDatabases,
                   result_.databases.size());
      result_.databases.resize(kMaxDatabases);
    }
    return true;
  }

  // Record numbers of a joint connection run on across the databases in
  // their order; the first record number of each is kept to name records
  // within their own database.
  bool CountRecords() {
    uint32_t base = 0;
    for (const std::string& name : result_.databases) {
      record_bases_.push_back(base);
      if (result_.databases.size() == 1) break;
      Connection one(flat_);
      if (HRESULT hr = one.Open(name); hr != 0)
        return Fail("Can't open database! " + name + ": error " + HexCode(hr));
      uint32_t records = 0;
      flat_->NumberOfRecords(one.id(), &records);
      base += records;
    }
    return true;
  }

  bool Search() {
    const std::string lowered = LowerQuery(options_.query);
    std::string paradigms;
    if (voc_->GetParadigmaWords(id_, ParadigmaSource(lowered), &paradigms, 0) != 0) paradigms.clear();
    mark_words_ = std::make_unique<MarkWords>(MarkWordsFrom(paradigms, lowered));

    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = search_->FindByText(id_, FormRequest(lowered, options_.modes),
                                           SearchFlags(options_.modes));
    result_.msec = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
    if (hr == com::E_PENDING)
      return Fail("Can't search now: a database is being built or updated (error " + HexCode(hr) + ")");
    if (hr != 0) return Fail("Search failed! Error " + HexCode(hr));
    uint32_t n = 0;
    search_->NumberOfFound(id_, &n);
    result_.found_pages = n;
    n = 1;
    search_->NumberOfFound(id_, &n);
    result_.found_documents = n;
    return true;
  }

  bool ReadDocuments() {
    if (result_.found_pages == 0) return true;
    Variant starts_value, bits, ranked = Variant::String("RankedRecords"), dated;
    page_->GetPagesRecNos(id_, &starts_value);
    starts_ = Numbers(starts_value);
    uint32_t total_pages = 0;
    page_->GetPageCount(id_, &total_pages);
    starts_.push_back(total_pages);
    if (page_->GetFoundPages(id_, &bits) == 0 && bits.type() == (com::VT_ARRAY | com::VT_UI1))
      found_bits_ = bits.ui1_array();
    page_->GetFoundPages(id_, &ranked);
    std::vector<uint32_t> ranked_pairs = Numbers(ranked);
    if (ranked_pairs.empty()) {
      // No weights: the found records in number order, weight 0.
      for (uint32_t i = 0; i < result_.found_documents; ++i) {
        uint32_t record = 0xFFFFFFFF;
        if (search_->GetFoundRecordIndex(id_, i, &record) != 0 || record == 0xFFFFFFFF) break;
        ranked_pairs.insert(ranked_pairs.end(), {record, 0});
      }
    }
    std::vector<uint32_t> dated_pairs;
    if (options_.sort == SortOrder::kDate) {
      dated = Variant::String("DatedRecords");
      page_->GetFoundPages(id_, &dated);
      dated_pairs = Numbers(dated);
    }
    std::map<uint32_t, uint32_t> weights;
    for (size_t i = 0; i + 1 < ranked_pairs.size(); i += 2) weights[ranked_pairs[i]] = ranked_pairs[i + 1];

    std::vector<uint32_t> order = OrderRecords(ranked_pairs, dated_pairs, options_.sort);
    if (options_.limit != 0 && order.size() > options_.limit) order.resize(options_.limit);
    for (uint32_t record : order) {
      FoundDocument doc = ReadDocument(record);
      doc.weight = weights[record];
      result_.documents.push_back(std::move(doc));
    }
    return true;
  }

  bool PageFound(uint32_t page) const {
    const size_t byte = page / 8;
    return byte < found_bits_.size() && (found_bits_[byte] & (0x80u >> (page % 8))) != 0;
  }

  std::string StringMember(const std::string& name) {
    Variant value;
    int32_t flags = 0;
    if (record_->SearchMember(id_, name, &value, &flags) != 0) return "";
    if (value.IsString()) return value.str();
    if (std::optional<int64_t> n = value.ToInt64()) return std::to_string(*n);
    return "";
  }

  // The display name: a parameter "Name" / "Название", else the title the
  // reader found, else the file name without its folder.
  std::string DisplayName(const std::string& file) {
    for (int n = 1;; ++n) {
      Variant value;
      int32_t flags = 0;
      if (record_->SearchMember(id_, "UserParam" + std::to_string(n), &value, &flags) != 0) break;
      if (!value.IsString()) continue;
      const std::string& param = value.str();
      const size_t eq = param.find('=');
      const std::string name = text::Utf8ToCp1251(param.substr(0, eq));
      if (eq != std::string::npos && (text::EqualsIgnoreCase1251(name, "Name") ||
                                      text::EqualsIgnoreCase1251(name, "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5")))
        return param.substr(eq + 1);
    }
    if (std::string title = StringMember("Name"); !title.empty()) return title;
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
  }

  std::string Root(size_t database, int n) {
    auto key = std::make_pair(database, n);
    auto it = roots_.find(key);
    if (it != roots_.end()) return it->second;
    Variant value;
    std::string root;
    if (flat_->GetValueByName(result_.databases[database], "P" + std::to_string(n), &value) == 0 &&
        value.IsString())
      root = value.str();
    return roots_[key] = root;
  }

  FoundDocument ReadDocument(uint32_t record) {
    FoundDocument doc;
    const auto after = std::upper_bound(record_bases_.begin(), record_bases_.end(), record);
    const size_t database = static_cast<size_t>(after - record_bases_.begin()) - 1;
    doc.database = result_.databases[database];
    doc.record = record - record_bases_[database];
    if (flat_->ReadRecord(id_, record) == 0) {
      doc.file = ExpandFileName(StringMember("FileName"),
                                [&](int n) { return Root(database, n); });
      doc.type = static_cast<int32_t>(std::strtol(StringMember("Type").c_str(), nullptr, 10));
      doc.name = DisplayName(doc.file);
    }
    if (record + 1 >= starts_.size()) return doc;
    for (uint32_t p = starts_[record]; p < starts_[record + 1]; ++p) {
      if (!PageFound(p)) continue;
      std::string text;
      if (page_->ReadPage(id_, p, &text) != 0) text.clear();
      const uint32_t page = p - starts_[record];
      if (page == 0) text = MemberPageText(text);
      doc.pages.push_back({page, MakeSnippet(text, *mark_words_)});
    }
    return doc;
  }

  std::shared_ptr<IKVRFlat> flat_;
  const FindOptions& options_;
  FindResult& result_;
  std::string& error_;
  std::shared_ptr<IKVRSearch> search_;
  std::shared_ptr<IKVRPage> page_;
  std::shared_ptr<IKVRVoc> voc_;
  std::shared_ptr<IKVRRecord> record_;
  uint32_t id_ = 0;
  std::vector<uint32_t> record_bases_;
  std::vector<uint32_t> starts_;
  std::vector<uint8_t> found_bits_;
  std::unique_ptr<MarkWords> mark_words_;
  std::map<std::pair<size_t, int>, std::string> roots_;
};

}  // namespace

bool RunFind(const std::shared_ptr<IKVRFlat>& engine, const FindOptions& options,
             FindResult* result, std::string* error) {
  *result = FindResult();
  result->query = options.query;
  if (!engine) {
    *error = "Can't run server or get connection to remote serever!";
    return false;
  }
  return Finder(engine, options, result, error).Run();
}

}  // namespace qelix::find
