/*
 * Splits the text files of installed packages into paragraphs, pooled per language, and builds
 * documents by joining paragraphs drawn at random from either pool.
 */
#include "bench/common/corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qelix::bench {

namespace {

namespace fs = std::filesystem;

// A piece must exceed this length, so one of exactly 40 bytes is dropped.
constexpr size_t kMinParagraph = 40;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Appends the paragraphs of the files under `folder` whose names end with
// `suffix`, in name order.
void AddParagraphs(const fs::path& folder, const std::string& suffix, std::vector<std::string>* out) {
  std::error_code ec;
  // A missing folder adds nothing, and Load then reports the package.
  if (!fs::is_directory(folder, ec)) return;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().string().ends_with(suffix)) files.push_back(e.path());
  // Directory iteration order is unspecified, and sorting keeps the corpus the same from run to
  // run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::string text = ReadFile(f);
    size_t at = 0;
    while (at < text.size()) {
      // When a separator is absent its find gives npos, so min picks the other one; when both are
      // absent the piece runs to the end of the text.
      size_t end = std::min(text.find("\n\n", at), text.find("\n%\n", at));
      if (end == std::string::npos) end = text.size();
      if (end - at > kMinParagraph) out->push_back(text.substr(at, end - at));
      at = end + 2;
    }
  }
}

}  // namespace

bool Corpus::Load(std::string* missing) {
  russian.clear();
  english.clear();
  AddParagraphs("/usr/share/games/fortunes/ru", ".u8", &russian);
  // An empty suffix takes every regular file in the tree.
  AddParagraphs("/usr/share/common-licenses", "", &english);
  AddParagraphs("/usr/share/doc/python3.11/html/_sources", ".txt", &english);
  if (missing) {
    missing->clear();
    if (russian.empty()) *missing += "fortunes-ru ";
    if (english.empty()) *missing += "python3.11-doc ";
  }
  return !russian.empty() && !english.empty();
}

std::string DocumentStream::Next() {
  const size_t size = 2048 + random_() % (18 * 1024);
  std::string text;
  while (text.size() < size) {
    // This relies on Load having returned true, since an empty pool would make the modulo divide
    // by zero.
    const std::vector<std::string>& pool = random_() % 2 ? corpus_.russian : corpus_.english;
    text += pool[random_() % pool.size()];
    text += "\n";
  }
  return text;
}

}  // namespace qelix::bench
