// Text extraction speed of the HTML reader over real HTML pages (the
// manuals under /usr/share/doc), side by side with html2text on the same
// files in the same run.
//
//   html_bench [MEGABYTES [FOLDER...]]     default: 100 MB from /usr/share/doc
//
// The file list is repeated until it holds MEGABYTES of pages. Both sides
// read every file from disk (the page cache after the first round).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/draxil/reader_host.h"
#include "retrieval/html/html_reader.h"

// The process environment, handed unchanged to each html2text process started by posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Serves one page's bytes, already read from disk, to ReadHtml. The copy succeeds only if the
// reader's buffer can hold the whole page. Picture storing is always refused, so only text
// extraction is timed.
class FileHost : public qelix::draxil::ReaderHost {
 public:
  explicit FileHost(const std::string& bytes) : bytes_(bytes) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (bytes_.size() > capacity) return false;
    std::memcpy(buffer, bytes_.data(), bytes_.size());
    return true;
  }
  bool CanStorePictures() const override { return false; }
  bool StorePicture(std::span<const uint8_t>, bool) override { return false; }

 private:
  // This is a reference, not a copy, so the string must outlive the host. RunOurs declares `bytes`
  // before `host` in the same loop body for this reason.
  const std::string& bytes_;
};

struct Page {
  std::string path;
  uintmax_t size;
};

// Walks each folder recursively and skips folders it may not read. The first iteration error ends
// that folder's walk but keeps the pages already found. Sorting by path keeps the page order the
// same from run to run.
std::vector<Page> FindPages(const std::vector<std::string>& folders) {
  std::vector<Page> pages;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string ext = it->path().extension().string();
      // Empty files are left out because main adds page sizes until it reaches the target.
      // Zero-sized pages would add nothing to that total.
      if ((ext == ".html" || ext == ".htm") && it->is_regular_file(ec) && it->file_size(ec) > 0) {
        pages.push_back({it->path().string(), it->file_size(ec)});
      }
    }
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.path < b.path; });
  return pages;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double RunOurs(const std::vector<const Page*>& run, size_t& textBytes) {
  const auto start = Clock::now();
  for (const Page* page : run) {
    const std::string bytes = ReadFile(page->path);
    // The buffer is zero-filled and one byte longer than the page, so it ends in a zero byte that
    // strlen can stop at.
    std::vector<char> buffer(bytes.size() + 1);
    qelix::draxil::RetrievalRequest request{};
    // A path longer than request.path is cut short here, and it is always NUL-terminated.
    std::snprintf(request.path, sizeof request.path, "%s", page->path.c_str());
    request.size = static_cast<uint32_t>(bytes.size());
    request.buffer = buffer.data();
    FileHost host(bytes);
    // Only pages the reader accepts (result 0) add to the text total. The timed span also includes
    // reading each file from disk.
    if (qelix::html::ReadHtml(request, host) == 0) textBytes += std::strlen(buffer.data());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// html2text over the same files, many per process, output discarded.
double RunHtml2text(const std::vector<const Page*>& run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  // Passing many paths per process spreads the cost of starting it. For example, 1000 page reads
  // need 5 processes.
  constexpr size_t kBatch = 200;
  for (size_t from = 0; from < run.size(); from += kBatch) {
    std::vector<char*> argv = {const_cast<char*>("html2text"), const_cast<char*>("-nobs")};
    for (size_t i = from; i < std::min(run.size(), from + kBatch); ++i) {
      argv.push_back(const_cast<char*>(run[i]->path.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    // A failed start returns -1, which main reports as "could not be started".
    if (posix_spawn(&pid, "/usr/bin/html2text", &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    // Each batch finishes before the next one starts, so the elapsed time covers all of
    // html2text's work.
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 100;
  std::vector<std::string> folders;
  for (int i = 2; i < argc; ++i) folders.push_back(argv[i]);
  if (folders.empty()) folders.push_back("/usr/share/doc");

  const std::vector<Page> pages = FindPages(folders);
  if (pages.empty()) {
    std::fprintf(stderr, "no HTML pages found\n");
    return 1;
  }
  const uintmax_t wanted = static_cast<uintmax_t>(megabytes * 1024 * 1024);
  std::vector<const Page*> run;
  uintmax_t total = 0;
  // The page index wraps around with modulo, and the loop stops at the first total that reaches
  // the target, so it can overshoot by up to one page. With pages of 40 and 50 KB and a target of
  // 100 KB, the run reads 40, 50 and 40, for 130 KB in three reads.
  for (size_t i = 0; total < wanted; i = (i + 1) % pages.size()) {
    run.push_back(&pages[i]);
    total += pages[i].size;
  }
  // Rates use the HTML actually queued, not the number of megabytes requested.
  const double mb = static_cast<double>(total) / (1024 * 1024);
  std::printf("%zu distinct pages, %zu page reads, %.1f MB of HTML\n", pages.size(), run.size(), mb);

  size_t textBytes = 0;
  const double ours = RunOurs(run, textBytes);
  std::printf("qelix ReadHtml : %7.2f s  %8.1f MB/s  (%.1f MB of text)\n", ours, mb / ours,
              static_cast<double>(textBytes) / (1024 * 1024));
  // Without html2text, only our own figures are printed, and the program still exits with 0.
  if (access("/usr/bin/html2text", X_OK) != 0) {
    std::printf("html2text      : not installed\n");
    return 0;
  }
  const double theirs = RunHtml2text(run);
  if (theirs < 0) {
    std::printf("html2text      : could not be started\n");
    return 0;
  }
  std::printf("html2text      : %7.2f s  %8.1f MB/s\n", theirs, mb / theirs);
  // This ratio divides html2text's elapsed time by ours, so a value above 1 means ReadHtml was
  // faster.
  std::printf("ratio          : %.1fx faster than html2text\n", theirs / ours);
  return 0;
}
