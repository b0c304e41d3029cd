// Query latency of FindByText against Xapian on the same corpus.
//
// The corpus is the benchmarks' shared one (bench/common): real Russian
// and English text mixed into records of 2-20 KB, one seed per database.
// It is split into four databases, written through the record methods and
// indexed by both engine passes; the same records go into four Xapian
// databases (positional, no stemming, the record name as a boolean term).
// For each query kind, 1000 queries drawn from the corpus run over one
// database and over all four (one connection; one combined Xapian
// database); Xapian counts every match, as FindByText does. Both run once
// over every query to warm the caches, then query by query in turn (which
// one goes first alternates), so both see the same machine load. Prints
// p50 and p99 latencies, ours as a ratio to Xapian's, and how many queries
// found nothing here but something in Xapian.
//
// With --corpus DIR the corpus is built in DIR once and kept; a later run
// with the same DIR only queries it.
//
//   search_bench [MB of text, default 1024] [--vocabulary FILE] [--folder DIR | --corpus DIR] [--queries N]
//                [--log FILE] [--databases N (the first N only, default 4)]
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/corpus.h"
#include "qelix/engine/kvr.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/service/engine.h"

namespace fs = std::filesystem;
using namespace qelix;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDatabases = 4;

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

// Words of some corpus records (and the record's name), from which the
// queries are drawn; kept beside a built corpus in "samples.txt".
struct Sample {
  std::string name;
  std::vector<std::string> words;
};

constexpr size_t kSampleWords = 400;

bool SaveSamples(const fs::path& path, const std::vector<Sample>& samples) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    for (const Sample& s : samples) {
      out << s.name << '\t';
      for (size_t i = 0; i < s.words.size(); ++i) out << (i ? " " : "") << s.words[i];
      out << '\n';
    }
    if (!out) return false;
  }
  fs::rename(temporary, path);
  return true;
}

std::vector<Sample> LoadSamples(const fs::path& path) {
  std::vector<Sample> samples;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Sample s{line.substr(0, tab), {}};
    size_t at = tab + 1;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (end > at) s.words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    samples.push_back(std::move(s));
  }
  return samples;
}

struct Engine {
  std::shared_ptr<IKVRFlat> flat;
  std::shared_ptr<IKVRRecord> record;
  std::shared_ptr<IKVRVoc> voc;
  std::shared_ptr<IKVRSearch> search;
};

// The samples of a corpus of all databases, or of its first n.
std::string SamplesName(int n) { return n == kDatabases ? "samples.txt" : "samples" + std::to_string(n) + ".txt"; }

std::string PartName(int k) { return "part" + std::to_string(k); }
fs::path XapianPath(const fs::path& folder, int k) { return folder / ("xapian" + std::to_string(k)); }

// Indexes `documents` (text, name) into a new Xapian database at `path`.
void BuildXapian(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& documents) {
  Xapian::WritableDatabase xdb(path.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC);
  Xapian::TermGenerator generator;
  for (const auto& [text, name] : documents) {
    Xapian::Document doc;
    generator.set_document(doc);
    generator.index_text(text);
    doc.add_boolean_term("XN" + name);
    xdb.add_document(doc);
  }
  xdb.commit();
  xdb.close();
}

// Writes the corpus into kDatabases engine databases and as many Xapian
// databases in `folder`, then "samples.txt". Each database draws its
// records from its own seed, so a database already built (marked by
// "partK.done") is only drawn again for its samples and names. Xapian
// indexes each database on a thread of its own while the engine writes
// the next.
bool BuildCorpus(const Engine& e, const fs::path& folder, uint64_t megabytes, int databases) {
  bench::Corpus corpus;
  std::string missing;
  if (!corpus.Load(&missing)) {
    std::fprintf(stderr, "needs %s\n", missing.c_str());
    return false;
  }
  std::vector<Sample> samples;
  std::vector<std::thread> xapian_threads;
  uint64_t text_bytes = 0;
  uint32_t records = 0;
  const auto started = Clock::now();
  for (int k = 0; k < databases; ++k) {
    const std::string name = PartName(k);
    const std::string db_path = (folder / name / (name + ".kvr")).string();
    const fs::path done = folder / (name + ".done");
    const bool built = fs::exists(done);
    uint32_t id = 0;
    if (!built) {
      base::Credentials credentials = base::MakeCredentials();
      if (e.flat->CreateNew(credentials.login, credentials.password, db_path, name, 0, &id) != 0) return false;
      e.flat->ClearDataBase(id, 0);
    }
    bench::DocumentStream stream(corpus, bench::DocumentStream::kDefaultSeed + k);
    std::vector<std::pair<std::string, std::string>> documents;
    const uint64_t target = (megabytes << 20) / kDatabases;
    uint64_t part_bytes = 0;
    while (part_bytes < target) {
      std::string text = stream.Next();
      const std::string doc_name = "doc" + std::to_string(records);
      if (!built) {
        e.record->Create(id, std::string("Document"), 0);
        e.record->SetContents(id, text, 0);
        com::Variant value = com::Variant::String(doc_name);
        e.record->AddMember(id, std::string("Name"), &value, 0);
        if (e.flat->WriteRecord(id, 0) != 0) return false;
      }
      if (stream.random()() % 8 == 0) {
        std::vector<std::string> words = Words(text);
        if (words.size() > kSampleWords) words.resize(kSampleWords);
        samples.push_back({doc_name, std::move(words)});
      }
      part_bytes += text.size();
      ++records;
      if (!built) documents.emplace_back(std::move(text), doc_name);
    }
    text_bytes += part_bytes;
    if (built) continue;
    xapian_threads.emplace_back([path = XapianPath(folder, k), docs = std::move(documents)] { BuildXapian(path, docs); });
    e.flat->SaveDataBase(id, 0);
    for (IKVRSearch* build : {static_cast<IKVRSearch*>(nullptr), e.search.get()}) {
      if (build) {
        build->BuildSearcher(id, 1);
      } else {
        e.voc->BuildVocabulary(id, 1);
      }
      for (uint32_t status = KVR_FLAG_BUSY; status & KVR_FLAG_BUSY;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.flat->GetDWValue(id, 0, &status);
      }
    }
    e.flat->Disconnect(id);
    std::printf("database %d of %d written and indexed by the engine (%.0f s)\n", k + 1, kDatabases,
                std::chrono::duration<double>(Clock::now() - started).count());
    std::fflush(stdout);
  }
  for (std::thread& t : xapian_threads) t.join();
  for (int k = 0; k < databases; ++k) std::ofstream(folder / (PartName(k) + ".done")) << "built\n";
  std::printf("corpus: %u records, %.1f MB of UTF-8 text in %d databases, built in %.0f s\n", records,
              text_bytes / 1048576.0, databases, std::chrono::duration<double>(Clock::now() - started).count());
  return SaveSamples(folder / SamplesName(databases), samples);
}

std::vector<Kind> MakeQueries(const std::vector<Sample>& samples, size_t count) {
  std::mt19937 rng(7);
  std::vector<Kind> kinds = {{"one word", {}},
                             {"two words, distance 5", {}},
                             {"ordered, distance 5", {}},
                             {"OR group", {}},
                             {"field condition", {}}};
  const uint32_t near5 = 5u << 8;
  while (kinds[0].queries.size() < count) {
    const Sample& s = samples[rng() % samples.size()];
    const std::vector<std::string>& words = s.words;
    if (words.size() < 4) continue;
    const size_t at = rng() % (words.size() - 3);
    const std::string& a = words[at];
    const std::string& b = words[at + 1 + rng() % 2];
    const std::string& c = words[rng() % words.size()];
    kinds[0].queries.push_back({a, 0, Xapian::Query(a)});
    const std::vector<Xapian::Query> ab = {Xapian::Query(a), Xapian::Query(b)};
    kinds[1].queries.push_back({a + " " + b, near5, Xapian::Query(Xapian::Query::OP_NEAR, ab.begin(), ab.end(), 6)});
    kinds[2].queries.push_back(
        {a + " " + b, near5 | (1u << 16), Xapian::Query(Xapian::Query::OP_PHRASE, ab.begin(), ab.end(), 6)});
    const Xapian::Query either(Xapian::Query::OP_OR, Xapian::Query(b), Xapian::Query(c));
    const std::vector<Xapian::Query> a_either = {Xapian::Query(a), either};
    kinds[3].queries.push_back({a + " (" + b + " " + c + ")", near5,
                                Xapian::Query(Xapian::Query::OP_NEAR, a_either.begin(), a_either.end(), 6)});
    kinds[4].queries.push_back({"{Name=" + s.name + "} " + a, 0,
                                Xapian::Query(Xapian::Query::OP_FILTER, Xapian::Query(a), Xapian::Query("XN" + s.name))});
  }
  return kinds;
}

void RunKinds(const Engine& e, const std::vector<Kind>& kinds, int count, const Xapian::Database& xdb) {
  std::string connect_names;
  for (int k = 0; k < count; ++k) {
    if (k > 0) connect_names += ';';
    connect_names += PartName(k);
  }
  base::Credentials credentials = base::MakeCredentials();
  uint32_t id = 0;
  if (e.flat->Connect(credentials.login, credentials.password, connect_names, 0, &id) != 0) {
    std::fprintf(stderr, "cannot connect to %s\n", connect_names.c_str());
    return;
  }
  Xapian::Enquire enquire(xdb);
  auto ours = [&](const Query& q) {
    e.search->FindByText(id, q.ours, q.flags);
    uint32_t n = 1;
    e.search->NumberOfFound(id, &n);
    return n;
  };
  auto theirs = [&](const Query& q) {
    enquire.set_query(q.theirs);
    return enquire.get_mset(0, 10, xdb.get_doccount()).get_matches_estimated();
  };
  // QELIX_BENCH_PROFILE=N: only our queries of kind N, many times over,
  // for a profiler to watch.
  if (const char* profile = std::getenv("QELIX_BENCH_PROFILE")) {
    const Kind& kind = kinds[std::min<size_t>(std::strtoul(profile, nullptr, 10), kinds.size() - 1)];
    std::vector<double> ms;
    for (int round = 0; round < 20; ++round) {
      for (const Query& q : kind.queries) {
        const auto t0 = Clock::now();
        ours(q);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    }
    double total = 0;
    for (const double m : ms) total += m;
    std::printf("%s over %d: %.3f ms per query, p50 %.3f ms, p99 %.3f ms\n", kind.name, count, total / ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99));
    e.flat->Disconnect(id);
    return;
  }
  for (const Kind& kind : kinds) {
    for (const Query& q : kind.queries) {
      ours(q);
      theirs(q);
    }
    std::vector<double> ours_ms, theirs_ms;
    uint64_t found_ours = 0, found_theirs = 0;
    int only_theirs = 0;
    for (size_t i = 0; i < kind.queries.size(); ++i) {
      const Query& q = kind.queries[i];
      uint32_t ours_found = 0, theirs_found = 0;
      for (int turn = 0; turn < 2; ++turn) {
        const auto t0 = Clock::now();
        if ((turn == 0) == (i % 2 == 0)) {
          ours_found = ours(q);
          ours_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } else {
          theirs_found = static_cast<uint32_t>(theirs(q));
          theirs_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
      }
      found_ours += ours_found;
      found_theirs += theirs_found;
      if (ours_found == 0 && theirs_found > 0) ++only_theirs;
    }
    const double o50 = Percentile(ours_ms, 0.5), o99 = Percentile(ours_ms, 0.99);
    const double t50 = Percentile(theirs_ms, 0.5), t99 = Percentile(theirs_ms, 0.99);
    std::printf("%-24s %-4d %8.3f ms %8.3f ms %8.3f ms %8.3f ms %6.2f %6.2f %7.1f/%-7.1f %5d\n", kind.name, count,
                o50, o99, t50, t99, o50 / t50, o99 / t99, found_ours / double(kind.queries.size()),
                found_theirs / double(kind.queries.size()), only_theirs);
    std::fflush(stdout);
  }
  e.flat->Disconnect(id);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 1024;
  size_t query_count = 1000;
  std::string vocabulary;
#ifdef QELIX_GLOBAL_VOCABULARY
  vocabulary = QELIX_GLOBAL_VOCABULARY;
#endif
  fs::path base = fs::temp_directory_path();
  fs::path corpus;
  std::string log;
  int databases = kDatabases;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocabulary" && i + 1 < argc) {
      vocabulary = argv[++i];
    } else if (a == "--folder" && i + 1 < argc) {
      base = argv[++i];
    } else if (a == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else if (a == "--databases" && i + 1 < argc) {
      databases = std::clamp(std::atoi(argv[++i]), 1, kDatabases);
    } else if (a == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else if (a == "--queries" && i + 1 < argc) {
      query_count = std::strtoull(argv[++i], nullptr, 10);
    } else {
      megabytes = std::strtoull(a.c_str(), nullptr, 10);
    }
  }
  const bool keep = !corpus.empty() || std::getenv("QELIX_BENCH_KEEP");
  const fs::path folder = !corpus.empty() ? corpus : base / ("qx_search_bench." + std::to_string(getpid()));
  const bool reuse = fs::exists(folder / SamplesName(databases));
  fs::create_directories(folder);
  setenv("QELIX_HOME", folder.c_str(), 1);
  if (!reuse) {
    if (fs::exists(vocabulary)) {
      registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "global",
                         registry::Value::String(vocabulary));
    } else {
      std::printf("no global vocabulary (%s): every word is searched by its chunks\n", vocabulary.c_str());
    }
  }

  // The engine log, by default in the corpus folder; "--log /dev/null"
  // shows what the log costs.
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "LogFileName",
                     registry::Value::String(log.empty() ? (folder / "debug.txt").string() : log));
  if (service::EngineStartup() != 0) return 1;
  Engine e;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &e.flat) != 0) return 1;
  e.record = com::QueryInterface<IKVRRecord>(e.flat);
  e.voc = com::QueryInterface<IKVRVoc>(e.flat);
  e.search = com::QueryInterface<IKVRSearch>(e.flat);

  int status = 0;
  if (reuse) {
    std::printf("corpus reused from %s\n", folder.c_str());
  } else if (!BuildCorpus(e, folder, megabytes, databases)) {
    status = 1;
  }
  const std::vector<Sample> samples = status == 0 ? LoadSamples(folder / SamplesName(databases)) : std::vector<Sample>();
  if (status == 0 && !samples.empty()) {
    const std::vector<Kind> kinds = MakeQueries(samples, query_count);
    std::vector<Xapian::Database> xapian_parts;
    Xapian::Database all_xapian;
    for (int k = 0; k < databases; ++k) {
      xapian_parts.emplace_back(XapianPath(folder, k).string());
      all_xapian.add_database(xapian_parts.back());
    }
    std::printf("\n%-24s %-4s %11s %11s %11s %11s %6s %6s %-15s %s\n", "query", "dbs", "ours p50", "ours p99",
                "xap p50", "xap p99", "r p50", "r p99", "found", "none");
    RunKinds(e, kinds, 1, xapian_parts[0]);
    if (databases > 1) RunKinds(e, kinds, databases, all_xapian);
    std::printf("(r: our latency / Xapian's; found: average records per query, ours / Xapian's documents;\n"
                " none: queries that find nothing here but something in Xapian, mostly stop words, which\n"
                " the engine leaves out in databases of %u pages or more)\n", index::kStopWordPages);
  } else if (status == 0) {
    std::fprintf(stderr, "no samples to draw queries from\n");
    status = 1;
  }

  e = {};
  service::EngineShutdown();
  if (!keep) fs::remove_all(folder);
  return status;
}
