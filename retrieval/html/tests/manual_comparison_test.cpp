// Compares our text of real HTML manuals installed on this machine with
// what html2text makes of them, word by word: the same words in the same
// order, apart from markup differences. Skipped when html2text or the
// manuals are absent (they come from Debian documentation packages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "retrieval/html/html_reader.h"
#include "retrieval/html/tests/test_host.h"

namespace qelix::html {
namespace {

namespace fs = std::filesystem;

// Searched in this order; each folder gives at most ten pages.
constexpr const char* kManualFolders[] = {
    "/usr/share/doc/python3.11/html/tutorial",
    "/usr/share/doc/libffi8/html",
    "/usr/share/doc/groff-base/html",
    "/usr/share/doc/base-passwd",
};
// Cap on the pages taken from all folders together.
constexpr size_t kMaxManuals = 30;

bool HaveHtml2text() { return access("/usr/bin/html2text", X_OK) == 0; }

std::vector<fs::path> Manuals() {
  std::vector<fs::path> found;
  for (const char* folder : kManualFolders) {
    std::error_code ec;
    std::vector<fs::path> here;
    // With the error_code overload, a missing folder yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      // Non-regular entries get size 0, and so fail the size test below.
      const auto size = entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
      if (entry.path().extension() == ".html" && size > 2000 && size < 400000) here.push_back(entry.path());
    }
    // Sorting makes the first ten by path the chosen ones, whatever order the directory lists them
    // in.
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.begin() + std::min<size_t>(here.size(), 10));
  }
  if (found.size() > kMaxManuals) found.resize(kMaxManuals);
  return found;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Html2text(const fs::path& path) {
  // A wide line width keeps html2text from wrapping lines, and its error output is discarded.
  std::string command = "/usr/bin/html2text -nobs -width 2000 '" + path.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

std::string OurText(const fs::path& path) {
  const std::string page = ReadFile(path);
  // With canStore false no picture markers enter the text.
  testing::TestHost host(page, /*canStore=*/false);
  testing::TestRequest req(path.string(), page.size());
  // A nonzero result code counts as an empty text.
  return ReadHtml(req.request, host) == 0 ? req.Text() : std::string();
}

// Words as runs of ASCII letters and digits, numbered through `ids`.
std::vector<int> Words(const std::string& text, std::unordered_map<std::string, int>& ids) {
  std::vector<int> words;
  std::string word;
  // The loop runs one step past the end with a blank, so the last word is flushed.
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? text[i] : ' ';
    if (std::isalnum(c) && c < 0x80) {
      word += static_cast<char>(c);
    } else if (!word.empty()) {
      // emplace keeps the existing number of a known word. Both texts share ids, so equal words
      // get equal numbers.
      words.push_back(ids.emplace(word, static_cast<int>(ids.size())).first->second);
      word.clear();
    }
  }
  return words;
}

// Length of the longest common subsequence, one bit per position of `a`.
size_t CommonSubsequence(const std::vector<int>& a, const std::vector<int>& b) {
  const size_t blocks = (a.size() + 63) / 64;
  std::unordered_map<int, std::vector<uint64_t>> where;
  for (size_t i = 0; i < a.size(); ++i) {
    // Builds, for each distinct word, a mask of its positions in a; all masks are blocks long.
    auto& mask = where[a[i]];
    mask.resize(blocks);
    mask[i / 64] |= uint64_t{1} << (i % 64);
  }
  std::vector<uint64_t> v(blocks, ~uint64_t{0});
  const std::vector<uint64_t> none(blocks, 0);
  for (int w : b) {
    auto it = where.find(w);
    const std::vector<uint64_t>& m = it == where.end() ? none : it->second;
    uint64_t carry = 0;
    for (size_t k = 0; k < blocks; ++k) {
      const uint64_t u = v[k] & m[k];
      const uint64_t sum = v[k] + u + carry;
      // The sum wrapped if it fell below v[k], or if a carry came in and u + carry filled a whole
      // word, leaving sum equal to v[k].
      carry = (sum < v[k] || (carry && sum == v[k])) ? 1 : 0;
      // Since u is a subset of v[k], v[k] - u equals v[k] & ~m[k].
      v[k] = sum | (v[k] - u);
    }
  }
  size_t zeros = 0;
  // Only the a.size() real positions are counted, so the padding bits of the last block are left
  // out.
  for (size_t i = 0; i < a.size(); ++i) zeros += !((v[i / 64] >> (i % 64)) & 1);
  return zeros;
}

// The 200-element case fills four 64-bit blocks, so carries cross blocks. b takes every second
// element of a, a subsequence of 100.
TEST(HtmlManualComparison, CommonSubsequenceOfWords) {
  EXPECT_EQ(CommonSubsequence({1, 2, 3, 4, 5}, {1, 3, 5}), 3u);
  EXPECT_EQ(CommonSubsequence({1, 2, 3}, {3, 2, 1}), 1u);
  std::vector<int> a(200), b;
  for (int i = 0; i < 200; ++i) a[i] = i % 7;
  for (int i = 0; i < 200; i += 2) b.push_back(a[i]);
  EXPECT_EQ(CommonSubsequence(a, b), 100u);
}

// Each page must keep at least 97% of our words and 90% of html2text's words in common order. Over
// all pages, 98% of html2text's words must be matched.
TEST(HtmlManualComparison, SameWordsInOrderAsHtml2text) {
  if (!HaveHtml2text()) GTEST_SKIP() << "html2text is not installed";
  const std::vector<fs::path> manuals = Manuals();
  if (manuals.empty()) GTEST_SKIP() << "no HTML manuals under /usr/share/doc";

  size_t oursTotal = 0, theirsTotal = 0, commonTotal = 0;
  for (const fs::path& path : manuals) {
    std::unordered_map<std::string, int> ids;
    const std::vector<int> ours = Words(OurText(path), ids);
    const std::vector<int> theirs = Words(Html2text(path), ids);
    // Pages for which html2text gave no words are left out of both the checks and the totals.
    if (theirs.empty()) continue;
    const size_t common = CommonSubsequence(ours, theirs);
    // html2text adds list numbers and navigation words of its own.
    EXPECT_GE(common * 100, ours.size() * 97) << path;
    EXPECT_GE(common * 100, theirs.size() * 90) << path;
    oursTotal += ours.size();
    theirsTotal += theirs.size();
    commonTotal += common;
  }
  // When every page was left out there is nothing to judge.
  if (theirsTotal == 0) GTEST_SKIP() << "html2text gave no text";
  std::printf("%zu manuals: our words %zu, html2text words %zu, common in order %zu\n", manuals.size(),
              oursTotal, theirsTotal, commonTotal);
  EXPECT_GE(commonTotal * 100, theirsTotal * 98);
}

}  // namespace
}  // namespace qelix::html
