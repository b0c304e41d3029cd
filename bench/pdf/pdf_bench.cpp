// Speed of the PDF reader against pdftotext over the same real PDF files in
// the same run: pages per second, megabytes per second and their ratio.
//
//   pdf_bench [--mb N] [FOLDER_OR_FILE...]     (default: /usr/share/doc, 200 MB)
//
// Files are taken in sorted path order until N megabytes are collected. Our
// side reads each file and extracts its text with line joining, as the
// reader does for the creator (without picture storing, which pdftotext
// does not do either); pdftotext writes its text to /dev/null.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "retrieval/pdf/paged_text.h"
#include "retrieval/pdf/pdf_text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<fs::path> CollectPdfs(const std::vector<std::string>& roots, uintmax_t budget) {
  std::vector<fs::path> all;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
      all.emplace_back(root);
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".pdf") all.push_back(it->path());
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<fs::path> chosen;
  uintmax_t total = 0;
  for (const fs::path& p : all) {
    if (total >= budget) break;
    std::error_code ec;
    total += fs::file_size(p, ec);
    chosen.push_back(p);
  }
  return chosen;
}

bool RunPdftotext(const fs::path& path) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execlp("pdftotext", "pdftotext", "-q", path.c_str(), "/dev/null", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds (user + system) used so far by this process or by its
// waited-for children: on a shared machine wall time alone misleads.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  uintmax_t megabytes = 200;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mb" && i + 1 < argc) {
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else {
      roots.push_back(arg);
    }
  }
  if (roots.empty()) roots.push_back("/usr/share/doc");
  std::vector<fs::path> files = CollectPdfs(roots, megabytes << 20);
  if (files.empty()) {
    std::printf("no PDF files found (install e.g. texlive-latex-base-doc)\n");
    return 1;
  }

  uintmax_t bytes = 0;
  size_t pages = 0;
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_SELF);
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += data.size();
    std::string text = qelix::pdf::ExtractPdfText(data, nullptr, data.size());
    for (size_t at = text.find("PG'R"); at != std::string::npos; at = text.find("PG'R", at + 4)) ++pages;
    text.resize(qelix::pdf::JoinPagedLines(text.data(), text.size()));
  }
  const double ours = Seconds(Clock::now() - start);
  const double ours_cpu = CpuSeconds(RUSAGE_SELF) - cpu_start;

  start = Clock::now();
  cpu_start = CpuSeconds(RUSAGE_CHILDREN);
  size_t failed = 0;
  for (const fs::path& path : files) failed += RunPdftotext(path) ? 0 : 1;
  const double peer = Seconds(Clock::now() - start);
  const double peer_cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu_start;

  const double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("%zu files, %.1f MB, %zu pages\n", files.size(), mb, pages);
  std::printf("                  wall time                       CPU time\n");
  std::printf("qelix PDF reader: %8.2f s %8.1f pages/s %6.2f MB/s   %8.2f s %8.1f pages/s %6.2f MB/s\n", ours,
              pages / ours, mb / ours, ours_cpu, pages / ours_cpu, mb / ours_cpu);
  std::printf("pdftotext:        %8.2f s %8.1f pages/s %6.2f MB/s   %8.2f s %8.1f pages/s %6.2f MB/s%s\n", peer,
              pages / peer, mb / peer, peer_cpu, pages / peer_cpu, mb / peer_cpu,
              failed ? "  (some runs failed)" : "");
  std::printf("speed ratio (pdftotext / ours): wall %.2f, CPU %.2f\n", peer / ours, peer_cpu / ours_cpu);
  return 0;
}
