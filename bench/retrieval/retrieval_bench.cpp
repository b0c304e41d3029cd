// Walks a tree of small files the way the database creator does (find
// exports, RetrieveText on every plain-text file with all clean-up flags)
// and compares the pace with `find -type f | xargs cat` on the same tree.
//
//   retrieval_bench [FILES] [FOLDER]
// FILES defaults to 100000; the tree is made in FOLDER (default: a new
// folder under TMPDIR) and removed afterwards.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "retrieval/api/exports.h"

namespace {

using namespace qelix::draxil;
using Clock = std::chrono::steady_clock;

// Windows-1251 words: Russian and English, so code-page detection and the
// word repair have work to do.
const char* const kWords[] = {
    "\xE3\xEE\xF0\xEE\xE4", "\xF0\xE5\xEA\xE0", "\xEF\xF0\xE8\xEC\xE5\xF0", "\xEB\xE5\xF1",
    "\xE4\xEE\xEC", "river", "town", "search", "index", "\xF1\xEB\xEE\xE2\xEE", "page", "-",
};

struct Totals {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t failures = 0;
};

void MakeTree(const std::string& root, int files) {
  std::mt19937 random(7);
  const int perFolder = 1000;
  for (int i = 0; i < files; ++i) {
    std::string folder = root + "/d" + std::to_string(i / perFolder);
    if (i % perFolder == 0) std::filesystem::create_directories(folder);
    std::string text;
    size_t target = 200 + random() % 1800;
    while (text.size() < target) {
      text += kWords[random() % std::size(kWords)];
      text += random() % 9 == 0 ? "\r\n" : " ";
    }
    // One file in ten is not plain text and is only enumerated.
    std::string name = folder + "/f" + std::to_string(i) + (i % 10 == 9 ? ".bin" : ".txt");
    std::ofstream(name, std::ios::binary) << text;
  }
}

void Walk(const std::string& folder, Totals& totals) {
  FindItem item;
  int handle = FindFirstFileAdv((folder + "/*.*").c_str(), &item, nullptr, 0);
  if (handle == 0) return;
  std::vector<char> buffer;
  do {
    std::string name = item.name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if (item.attributes & kAttrDirectory) {
      Walk(path, totals);
      continue;
    }
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
    RetrievalRequest request;
    std::memset(&request, 0, sizeof request);
    CopyField(request.path, kPathSize, path);
    request.size = item.sizeLow;
    buffer.assign(item.sizeLow + 1, '\0');
    request.buffer = buffer.data();
    request.findHandle = handle;
    if (RetrieveText(&request, kRepairMixedWords | kJoinHyphenated | kDetectCodePage) == 0) {
      ++totals.files;
      totals.bytes += item.sizeLow;
    } else {
      ++totals.failures;
    }
  } while (FindNextFileAdv(handle, &item));
  FindCloseAdv(handle);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string root;
  if (argc > 2) {
    root = argv[2];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-retrieval-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    root = pattern;
  }
  std::printf("making %d files under %s\n", files, root.c_str());
  MakeTree(root, files);

  // The peer first, so both runs find the tree in the page cache.
  std::string peer = "find '" + root + "' -type f -print0 | xargs -0 cat > /dev/null";
  if (std::system(peer.c_str()) != 0) return 1;
  auto start = Clock::now();
  if (std::system(peer.c_str()) != 0) return 1;
  double peerSeconds = Seconds(start);

  Totals totals;
  start = Clock::now();
  Walk(root, totals);
  double seconds = Seconds(start);

  double mb = totals.bytes / 1e6;
  std::printf("draxil walk + RetrieveText: %llu text files (%llu failed), %.1f MB in %.2f s: "
              "%.0f items/s, %.1f MB/s\n",
              static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.failures), mb, seconds, totals.files / seconds,
              mb / seconds);
  std::printf("find -type f | xargs cat:   %d files in %.2f s: %.0f items/s\n", files, peerSeconds,
              files / peerSeconds);
  std::printf("ratio (draxil time / peer time): %.2f\n", seconds / peerSeconds);
  if (argc <= 2) std::filesystem::remove_all(root);
  return totals.failures == 0 ? 0 : 1;
}
