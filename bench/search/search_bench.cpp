// Query latency of FindByText against Xapian on the same corpus.
//
// The corpus is real text: Russian from Debian's fortunes-ru (*.u8) and
// English from the licence texts and the Python documentation sources,
// mixed paragraph by paragraph with a fixed seed into records of 2-20 KB.
// It is split into four databases, written through the record methods and
// indexed by both engine passes; the same records go into four Xapian
// databases (positional, no stemming, the record name as a boolean term).
// For each query kind, 1000 queries drawn from the corpus run over one
// database and over all four (one connection; one combined Xapian
// database); Xapian counts every match, as FindByText does. Prints p50 and
// p99 latencies and our p50 as a ratio to Xapian's.
//
//   search_bench [MB of text, default 40] [--vocabulary FILE] [--folder DIR] [--queries N]
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/com/kvr.h"
#include "common/registry/registry.h"
#include "engine/base/handshake.h"
#include "engine/service/engine.h"

namespace fs = std::filesystem;
using namespace qelix;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDatabases = 4;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void AddParagraphs(const fs::path& folder, const std::string& suffix, std::vector<std::string>* out) {
  if (!fs::is_directory(folder)) return;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().string().ends_with(suffix)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::string text = ReadFile(f);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = std::min(text.find("\n\n", at), text.find("\n%\n", at));
      if (end == std::string::npos) end = text.size();
      if (end - at > 40) out->push_back(text.substr(at, end - at));
      at = end + 2;
    }
  }
}

// Words of UTF-8 text: runs of ASCII letters and Cyrillic letters (two-byte
// sequences led by 0xD0 or 0xD1), lower-cased as Xapian indexes them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? text[i] : 0;
    if (std::isalpha(c)) {
      word.push_back(static_cast<char>(c));
    } else if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size()) {
      word.push_back(static_cast<char>(c));
      word.push_back(text[++i]);
    } else {
      if (word.size() >= 3 && word.size() <= 24) words.push_back(Xapian::Unicode::tolower(word));
      word.clear();
    }
  }
  return words;
}

struct Query {
  std::string ours;       // FindByText text
  uint32_t flags = 0;     // FindByText flags
  Xapian::Query theirs;
};

struct Kind {
  const char* name;
  std::vector<Query> queries;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 40;
  size_t query_count = 1000;
  std::string vocabulary;
#ifdef QELIX_GLOBAL_VOCABULARY
  vocabulary = QELIX_GLOBAL_VOCABULARY;
#endif
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocabulary" && i + 1 < argc) {
      vocabulary = argv[++i];
    } else if (a == "--folder" && i + 1 < argc) {
      base = argv[++i];
    } else if (a == "--queries" && i + 1 < argc) {
      query_count = std::strtoull(argv[++i], nullptr, 10);
    } else {
      megabytes = std::strtoull(a.c_str(), nullptr, 10);
    }
  }
  const fs::path folder = base / ("qx_search_bench." + std::to_string(getpid()));
  fs::create_directories(folder);
  setenv("QELIX_HOME", folder.c_str(), 1);
  if (fs::exists(vocabulary)) {
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "global",
                       registry::Value::String(vocabulary));
  } else {
    std::printf("no global vocabulary (%s): every word is searched by its chunks\n", vocabulary.c_str());
  }

  std::vector<std::string> russian, english;
  AddParagraphs("/usr/share/games/fortunes/ru", ".u8", &russian);
  AddParagraphs("/usr/share/common-licenses", "", &english);
  AddParagraphs("/usr/share/doc/python3.11/html/_sources", ".txt", &english);
  if (russian.empty() || english.empty()) {
    std::fprintf(stderr, "needs fortunes-ru and python3.11-doc\n");
    return 1;
  }

  if (service::EngineStartup() != 0) return 1;
  std::shared_ptr<IKVRFlat> flat;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &flat) != 0) return 1;
  auto record = com::QueryInterface<IKVRRecord>(flat);
  auto voc = com::QueryInterface<IKVRVoc>(flat);
  auto search = com::QueryInterface<IKVRSearch>(flat);

  std::mt19937 rng(2026);
  std::vector<std::string> sample_texts;  // some records, for drawing queries
  std::vector<std::string> names;
  std::vector<std::string> db_names;
  Xapian::Database all_xapian;
  std::vector<Xapian::Database> xapian_parts;
  uint64_t text_bytes = 0, stored_bytes = 0;
  uint32_t records = 0;
  double ours_build = 0, theirs_build = 0;
  for (int k = 0; k < kDatabases; ++k) {
    const std::string name = "part" + std::to_string(k);
    db_names.push_back(name);
    const std::string db_path = (folder / name / (name + ".kvr")).string();
    base::Credentials credentials = base::MakeCredentials();
    uint32_t id = 0;
    if (flat->CreateNew(credentials.login, credentials.password, db_path, name, 0, &id) != 0) return 1;
    Xapian::WritableDatabase xdb((folder / ("xapian" + std::to_string(k))).string(), Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator generator;
    const uint64_t target = (megabytes << 20) / kDatabases;
    uint64_t part_bytes = 0;
    double ours = 0, theirs = 0;
    while (part_bytes < target) {
      const size_t size = 2048 + rng() % (18 * 1024);
      std::string text;
      while (text.size() < size) {
        const auto& pool = rng() % 2 ? russian : english;
        text += pool[rng() % pool.size()];
        text += "\n";
      }
      const std::string doc_name = "doc" + std::to_string(records);
      auto t0 = Clock::now();
      record->Create(id, std::string("Document"), 0);
      record->SetContents(id, text, 0);
      com::Variant value = com::Variant::String(doc_name);
      record->AddMember(id, std::string("Name"), &value, 0);
      if (flat->WriteRecord(id, 0) != 0) return 1;
      ours += std::chrono::duration<double>(Clock::now() - t0).count();
      t0 = Clock::now();
      Xapian::Document doc;
      generator.set_document(doc);
      generator.index_text(text);
      doc.add_boolean_term("XN" + doc_name);
      xdb.add_document(doc);
      theirs += std::chrono::duration<double>(Clock::now() - t0).count();
      if (rng() % 8 == 0) {
        sample_texts.push_back(text);
        names.push_back(doc_name);
      }
      part_bytes += text.size();
      ++records;
    }
    text_bytes += part_bytes;
    auto t0 = Clock::now();
    flat->SaveDataBase(id, 0);
    voc->BuildVocabulary(id, 0);
    search->BuildSearcher(id, 1);
    for (uint32_t status = KVR_FLAG_BUSY; status & KVR_FLAG_BUSY;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      flat->GetDWValue(id, 0, &status);
    }
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    xdb.commit();
    theirs += std::chrono::duration<double>(Clock::now() - t0).count();
    ours_build += ours;
    theirs_build += theirs;
    stored_bytes += fs::file_size(db_path);
    flat->Disconnect(id);
    xapian_parts.emplace_back((folder / ("xapian" + std::to_string(k))).string());
    all_xapian.add_database(xapian_parts.back());
  }
  std::printf("corpus: %u records, %.1f MB of UTF-8 text in %d databases (%.1f MB stored)\n", records,
              text_bytes / 1048576.0, kDatabases, stored_bytes / 1048576.0);
  std::printf("build (write + both passes / index + commit): ours %.1f s, Xapian %.1f s\n", ours_build,
              theirs_build);

  // Queries drawn from the sample records.
  std::vector<Kind> kinds = {{"one word", {}},     {"two words, distance 5", {}}, {"ordered, distance 5", {}},
                             {"OR group", {}},     {"field condition", {}}};
  for (size_t q = 0; q < query_count; ++q) {
    const size_t s = rng() % sample_texts.size();
    const std::vector<std::string> words = Words(sample_texts[s]);
    if (words.size() < 4) continue;
    const size_t at = rng() % (words.size() - 3);
    const std::string& a = words[at];
    const std::string& b = words[at + 1 + rng() % 2];
    const std::string& c = words[rng() % words.size()];
    const uint32_t near5 = 5u << 8;
    kinds[0].queries.push_back({a, 0, Xapian::Query(a)});
    const std::vector<Xapian::Query> ab = {Xapian::Query(a), Xapian::Query(b)};
    kinds[1].queries.push_back({a + " " + b, near5, Xapian::Query(Xapian::Query::OP_NEAR, ab.begin(), ab.end(), 6)});
    kinds[2].queries.push_back(
        {a + " " + b, near5 | (1u << 16), Xapian::Query(Xapian::Query::OP_PHRASE, ab.begin(), ab.end(), 6)});
    const Xapian::Query either(Xapian::Query::OP_OR, Xapian::Query(b), Xapian::Query(c));
    const std::vector<Xapian::Query> a_either = {Xapian::Query(a), either};
    kinds[3].queries.push_back({a + " (" + b + " " + c + ")", near5,
                                Xapian::Query(Xapian::Query::OP_NEAR, a_either.begin(), a_either.end(), 6)});
    kinds[4].queries.push_back({"{Name=" + names[s] + "} " + a, 0,
                                Xapian::Query(Xapian::Query::OP_FILTER, Xapian::Query(a), Xapian::Query("XN" + names[s]))});
  }

  std::printf("\n%-24s %-6s %10s %10s %10s %10s %8s %9s\n", "query", "dbs", "ours p50", "ours p99", "xap p50",
              "xap p99", "ratio", "found");
  for (const int count : {1, kDatabases}) {
    std::string connect_names;
    for (int k = 0; k < count; ++k) connect_names += (k ? ";" : "") + db_names[k];
    base::Credentials credentials = base::MakeCredentials();
    uint32_t id = 0;
    if (flat->Connect(credentials.login, credentials.password, connect_names, 0, &id) != 0) return 1;
    const Xapian::Database& xdb = count == 1 ? xapian_parts[0] : all_xapian;
    Xapian::Enquire enquire(xdb);
    for (const Kind& kind : kinds) {
      std::vector<double> ours, theirs;
      uint64_t found_ours = 0, found_theirs = 0;
      for (const Query& q : kind.queries) {
        auto t0 = Clock::now();
        search->FindByText(id, q.ours, q.flags);
        uint32_t n = 1;
        search->NumberOfFound(id, &n);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        found_ours += n;
        t0 = Clock::now();
        enquire.set_query(q.theirs);
        const Xapian::MSet mset = enquire.get_mset(0, 10, xdb.get_doccount());
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        found_theirs += mset.get_matches_estimated();
      }
      const double ours50 = Percentile(ours, 0.5), theirs50 = Percentile(theirs, 0.5);
      std::printf("%-24s %-6d %8.3f ms %8.3f ms %8.3f ms %8.3f ms %8.2f %4.1f/%4.1f\n", kind.name, count, ours50,
                  Percentile(ours, 0.99), theirs50, Percentile(theirs, 0.99), ours50 / theirs50,
                  found_ours / double(kind.queries.size()), found_theirs / double(kind.queries.size()));
    }
    flat->Disconnect(id);
  }
  std::printf("(found: average records per query, ours / Xapian's documents)\n");

  record.reset();
  voc.reset();
  search.reset();
  flat.reset();
  service::EngineShutdown();
  if (!std::getenv("QELIX_BENCH_KEEP")) fs::remove_all(folder);
  return 0;
}
