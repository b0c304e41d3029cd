// Mail store throughput: listing (headers only) and reading the text of
// every letter, for an mbox store and a Maildir store. Each pass runs
// twice; the first may read from disk, the second from the page cache.
//
// usage: mail_bench STORE...   (an mbox file or a Maildir, as the setting
// MailStore would name it)
//
// The machine may be shared: CPU seconds (user + system of this process)
// are printed beside wall seconds, and MB per CPU second beside MB/s.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "retrieval/mail/mail_source.h"

namespace {

using qelix::mail::MailSource;
using qelix::mail::MessageEntry;
using Clock = std::chrono::steady_clock;

uint64_t StoredBytes(const std::string& store) {
  namespace fs = std::filesystem;
  if (fs::is_regular_file(store)) return fs::file_size(store);
  uint64_t bytes = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(store)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  return bytes;
}

struct Pass {
  uint64_t items = 0, letters = 0, textBytes = 0;
  double seconds = 0, cpuSeconds = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Pass Run(const std::string& store, bool read) {
  const Clock::time_point start = Clock::now();
  const double cpuStart = CpuSeconds();
  Pass pass;
  std::unique_ptr<MailSource> source = MailSource::Open({"", "", "", store}, false);
  std::string text;
  for (MessageEntry e; source && source->Next(&e);) {
    ++pass.items;
    if (!e.isLetter) continue;
    ++pass.letters;
    if (read && source->CurrentText(&text)) pass.textBytes += text.size();
  }
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pass.cpuSeconds = CpuSeconds() - cpuStart;
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mail_bench STORE...\n");
    return 2;
  }
  std::printf("%-8s %-5s %4s %7s %9s %8s %7s %7s %9s %8s\n", "store", "pass", "run", "items", "store MB",
              "wall s", "CPU s", "MB/s", "MB/CPU-s", "items/s");
  for (int i = 1; i < argc; ++i) {
    const std::string store = argv[i];
    const double mb = static_cast<double>(StoredBytes(store)) / 1048576.0;
    const char* kind = std::filesystem::is_regular_file(store) ? "mbox" : "Maildir";
    for (bool read : {false, true}) {
      for (int run = 1; run <= 2; ++run) {
        const Pass p = Run(store, read);
        std::printf("%-8s %-5s %4d %7llu %9.1f %8.2f %7.2f %7.1f %9.1f %8.0f\n", kind, read ? "read" : "list", run,
                    static_cast<unsigned long long>(p.items), mb, p.seconds, p.cpuSeconds, mb / p.seconds,
                    mb / p.cpuSeconds, p.items / p.seconds);
        if (read && run == 2)
          std::printf("         (%llu letters read, %.1f MB of text)\n",
                      static_cast<unsigned long long>(p.letters), p.textBytes / 1048576.0);
      }
    }
  }
  return 0;
}
