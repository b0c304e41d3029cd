// The search application's window against the engine host, offscreen.
//
// Builds (once per --folder) a database of at least 100 000 pages from the
// benchmark corpus through the host: documents of 2-20 KB and one document
// of 10 000 pages. Then drives the real window and prints:
//   - request to first found page painted: p50 and p90 over the queries;
//   - the longest event-loop stall while the navigator fills 1500
//     documents (a 1 ms timer measures the gaps between its ticks);
//   - the longest stall while scrolling through 1 000 pages of one document;
//   - the window's resident memory while scrolling the 10 000-page document.
//
//   qelix_bench [--folder DIR] [--pages N (default 100000)] [--queries N (default 200)]
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/qelix/main_window.h"
#include "app/qelix/navigator.h"
#include "app/qelix/text_view.h"
#include "bench/common/corpus.h"
#include "common/registry/registry.h"
#include "common/draxil/doc_types.h"

namespace {

namespace fs = std::filesystem;
using namespace qelix;
using Clock = std::chrono::steady_clock;

// The long document's text grows to at least this many times 2048 bytes, and Paged cuts at most
// every 2000 bytes, so it gets at least this many page marks.
constexpr uint32_t kLongPages = 10000;
// Put on the first and last line of the long document; the scroll test searches for it and
// requires exactly one found document.
constexpr const char* kLongWord = "zyxwlongdocument";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The second field of statm is the resident size in pages; with 4096-byte pages, 1000 resident
// pages give 4000 KB. Both fields stay 0 when the file cannot be read.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs args[0] by path, since execv does not search PATH, and returns its exit code: 127 when exec
// fails, -1 when fork fails or the child does not exit normally.
int Run(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls every 50 ms, at most 36000 times, so it gives up after about 30 minutes of a busy
// connection.
bool WaitIdle(engine::Connection& c) {
  for (int i = 0; i < 36000; ++i) {
    if ((c.DWValue(engine::value::kStatus) & KVR_FLAG_BUSY) == 0) return true;
    usleep(50000);
  }
  return false;
}

// The text with a real-page mark after about every 2000 bytes (at a line end).
std::string Paged(const std::string& text) {
  // For 5000 bytes with line ends at 1500 and 3800: the first piece ends after 1500, the second
  // has no line end past its start and is cut at 3501, and the last takes the rest. The marks are
  // 0000, 0001 and 0002, and a line over 2000 bytes is cut mid-line.
  std::string out;
  int page = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = std::min(text.size(), from + 2000);
    if (end < text.size()) {
      const size_t line = text.rfind('\n', end);
      if (line != std::string::npos && line > from) end = line + 1;
    }
    out.append(text, from, end - from);
    char mark[32];
    // The counter is masked to 16 bits, so marks wrap after FFFF.
    std::snprintf(mark, sizeof mark, "   PG'R%04X   ", page++ & 0xFFFF);
    out += mark;
    from = end;
  }
  return out;
}

engine::Document MakeDocument(const std::string& text, int n) {
  engine::Document d;
  d.contents = Paged(text);
  // The size member gets the length of the text without marks, and the write day cycles through 1
  // to 28 by document number.
  d.members = {{engine::member::kFileName, com::Variant::String("/bench/doc" + std::to_string(n) + ".txt")},
               {engine::member::kType, com::Variant::I4(static_cast<int32_t>(draxil::kTypeText))},
               {engine::member::kSize, com::Variant::I4(static_cast<int32_t>(text.size()))},
               {engine::member::kWriteTime, com::Variant::String("2024-01-" + std::to_string(1 + n % 28) + " 10:00:00")}};
  return d;
}

// Writes the database "Bench" and builds its index; false on failure.
bool BuildDatabase(const fs::path& folder, uint32_t pages, std::vector<std::string>* words) {
  bench::Corpus corpus;
  std::string missing;
  if (!corpus.Load(&missing)) {
    std::fprintf(stderr, "corpus missing: install %s\n", missing.c_str());
    return false;
  }
  std::unique_ptr<engine::Client> client;
  if (!engine::Client::ConnectHost(&client).ok()) return false;
  std::unique_ptr<engine::Connection> c;
  if (!client->Create((folder / "Bench.kvr").string(), "Bench", &c).ok()) return false;
  bench::DocumentStream stream(corpus);
  uint64_t bytes = 0;
  int n = 0;
  std::printf("writing %u pages...\n", pages);
  std::fflush(stdout);
  // Stops once the written text reaches pages*2048 bytes; at one mark per 2000 bytes or less, this
  // yields at least `pages` page marks.
  while (bytes < uint64_t{pages} * 2048) {
    const std::string text = stream.Next();
    bytes += text.size();
    if (!c->WriteDocument(MakeDocument(text, n++)).ok()) return false;
  }
  std::string long_text;
  while (long_text.size() < uint64_t{kLongPages} * 2048) long_text += stream.Next();
  // The marker word is appended and then prepended, so it lands on both the first and the last
  // page.
  long_text += std::string(" ") + kLongWord + "\n";
  long_text.insert(0, std::string(kLongWord) + "\n");
  if (!c->WriteDocument(MakeDocument(long_text, n++)).ok()) return false;
  std::printf("indexing %d documents...\n", n);
  std::fflush(stdout);
  // The vocabulary build must go idle before the searcher is built; either wait timing out fails
  // the whole build.
  client->voc().BuildVocabulary(c->id(), 1);
  if (!WaitIdle(*c)) return false;
  client->search().BuildSearcher(c->id(), 1);
  return WaitIdle(*c);
}

// Seed 7 gives the same query list on each run. It holds words of five or more ASCII letters from
// 4000 randomly picked English paragraphs, shuffled, with duplicates kept. It is empty when the
// corpus has no English paragraphs.
std::vector<std::string> QueryWords() {
  bench::Corpus corpus;
  std::string missing;
  corpus.Load(&missing);
  std::vector<std::string> words;
  std::mt19937 random(7);
  for (int i = 0; i < 4000 && !corpus.english.empty(); ++i) {
    const std::string& p = corpus.english[random() % corpus.english.size()];
    std::string word;
    for (char ch : p + " ") {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        word += ch;
      } else {
        if (word.size() >= 5) words.push_back(word);
        word.clear();
      }
    }
  }
  std::shuffle(words.begin(), words.end(), random);
  return words;
}

// The longest gap between the ticks of a 1 ms timer while `busy` holds.
double LongestStall(const std::function<bool()>& busy, int limit_ms = 120000) {
  // Events are processed for up to 5 ms at a time, so work that blocks the loop shows up as a long
  // gap between ticks. The gap after the last tick is counted too, and waiting stops after
  // limit_ms even if busy still holds.
  QTimer tick;
  Clock::time_point last = Clock::now();
  double longest = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  });
  tick.start(1);
  QElapsedTimer timer;
  timer.start();
  while (busy() && timer.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  longest = std::max(longest, Ms(Clock::now() - last));
  return longest;
}

void Search(app::MainWindow& w, const std::string& request) {
  w.query_edit()->setText(QString::fromStdString(request));
  w.RunCommand(1040);
}

}  // namespace

int main(int argc, char** argv) {
  // An overwrite flag of 0 keeps a platform the caller already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::path folder = fs::temp_directory_path() / "qelix-bench";
  uint32_t pages = 100000;
  int queries = 200;
  // Options come in pairs; an unknown option skips its value, and a last option without a value is
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") folder = argv[i + 1];
    else if (option == "--pages") pages = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (option == "--queries") queries = std::stoi(argv[i + 1]);
  }
  fs::create_directories(folder / "run");
  // XDG rules require the runtime directory to be owned by the user with mode 0700.
  fs::permissions(folder / "run", fs::perms::owner_all);
  setenv("QELIX_HOME", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  // The installer runs on every start, before any database work; a nonzero exit ends the bench
  // with 1.
  if (Run({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary", GLOBAL_VOCABULARY,
           "--engine-host", TORVANED_PATH}) != 0)
    return 1;
  // The ready file marks a finished build, so later runs on the same folder reuse the database;
  // the page count written into it is not read back.
  if (!fs::exists(folder / "ready")) {
    std::vector<std::string> unused;
    if (!BuildDatabase(folder, pages, &unused)) {
      std::fprintf(stderr, "building the database failed\n");
      return 1;
    }
    std::ofstream(folder / "ready") << pages;
  }

  QApplication app(argc, argv);
  app::MainWindow w;
  w.show_message = [](const QString& text) { std::fprintf(stderr, "message: %s\n", text.toUtf8().constData()); };
  if (!w.Initialise() || !w.Connect()) return 1;
  w.resize(1100, 760);
  w.show();
  if (!w.ProcessCommandLine(QStringLiteral("Bench")) || !w.session().open()) return 1;
  const app::ResultState& r = w.session().result();
  std::printf("database: %u pages, %u records\n", r.pages, r.records());

  // Request to first page painted.
  std::vector<std::string> words = QueryWords();
  std::vector<double> latency;
  // Times the span from setting the request to a forced synchronous repaint. The navigator is
  // stopped so that its fill does not run into the next query.
  for (int i = 0; i < queries && i < static_cast<int>(words.size()); ++i) {
    const auto began = Clock::now();
    Search(w, words[i]);
    w.text_view()->editor()->viewport()->repaint();
    latency.push_back(Ms(Clock::now() - began));
    w.navigator()->Stop();
  }
  std::sort(latency.begin(), latency.end());
  // Indices size/2 and size*9/10 on the sorted list: with 200 queries, entries 100 and 180.
  if (!latency.empty())
    std::printf("request to first page painted: p50 %.1f ms, p90 %.1f ms, max %.1f ms (%zu queries; target p50 <= 100)\n",
                latency[latency.size() / 2], latency[latency.size() * 9 / 10], latency.back(), latency.size());

  // The navigator fill of 1500 documents.
  for (const char* common : {"the", "and", "that"}) {
    Search(w, common);
    if (r.found_documents >= 1500) break;
  }
  const auto fill_began = Clock::now();
  Search(w, "the");
  const double fill_stall = LongestStall([&] { return w.navigator()->filling(); });
  std::printf("navigator fill: %u documents found, %d in the tree after %.0f ms; longest stall %.1f ms (target <= 50)\n",
              r.found_documents, w.navigator()->document_count(), Ms(Clock::now() - fill_began), fill_stall);

  // Scrolling the 10 000-page document.
  Search(w, kLongWord);
  if (r.found_documents != 1) {
    std::fprintf(stderr, "the long document was not found\n");
    return 1;
  }
  app::TextView* view = w.text_view();
  QScrollBar* bar = view->editor()->verticalScrollBar();
  const uint32_t first = view->PageAtTop();
  double scroll_stall = 0;
  std::vector<double> steps;
  long rss_start = ResidentKb(), rss_max = rss_start, rss_at_1000 = 0;
  uint32_t pages_done = 0;
  const auto scroll_began = Clock::now();
  // Each step scrolls one viewport height and repaints. The loop ends when the bar is at its
  // maximum and the top page has not moved, or after kLongPages-2 pages.
  while (pages_done < kLongPages - 2) {
    const auto step = Clock::now();
    bar->setValue(bar->value() + view->editor()->viewport()->height());
    QCoreApplication::processEvents();
    view->editor()->viewport()->repaint();
    const double ms = Ms(Clock::now() - step);
    const uint32_t done = view->PageAtTop() - first;
    // Only steps whose top page is within the first 1000 pages feed the stall and the percentiles.
    if (done <= 1000) {
      scroll_stall = std::max(scroll_stall, ms);
      steps.push_back(ms);
    }
    if (done == pages_done && bar->value() == bar->maximum()) break;
    // Memory is sampled each time the page count crosses a thousand, for example from 998 to 1003;
    // the first sample at or past 1000 becomes the 1000-page figure.
    if (done / 1000 != pages_done / 1000) {
      const long rss = ResidentKb();
      rss_max = std::max(rss_max, rss);
      if (done >= 1000 && rss_at_1000 == 0) rss_at_1000 = rss;
      std::printf("  page %5u: resident %ld KB, %d pages loaded\n", done, rss, view->loaded_pages());
    }
    pages_done = done;
  }
  std::sort(steps.begin(), steps.end());
  // p99 is entry size*99/100 of the sorted steps, for example entry 198 of 200.
  std::printf("scrolling: %u pages in %.0f ms; steps of one window in the first 1000 pages: p50 %.1f ms, p99 %.1f ms, "
              "longest %.1f ms (target <= 50)\n",
              pages_done, Ms(Clock::now() - scroll_began), steps.empty() ? 0 : steps[steps.size() / 2],
              steps.empty() ? 0 : steps[steps.size() * 99 / 100], scroll_stall);
  std::printf("memory while scrolling: start %ld KB, after 1000 pages %ld KB, end %ld KB, max %ld KB\n", rss_start,
              rss_at_1000, ResidentKb(), rss_max);
  w.close();
  return 0;
}
