// Compares our PDF text with pdftotext's, word by word, over the PDF files
// given on the command line (or listed one per line on standard input) and
// prints each file's share of pdftotext's words that we produce in order
// and in any order (pdftotext reorders columns and tables by position,
// this reader keeps the order of the content stream), then the shares over
// all files.
//
//   pdf_compare FILE.pdf...        find /usr/share/doc -name '*.pdf' | pdf_compare
//   pdf_compare --raw FILE.pdf...  against pdftotext -raw (content-stream
//                                  order), which isolates word faults from
//                                  layout order
//   pdf_compare --text FILE.pdf    prints our text (line joining applied)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pdf/peer.h"
#include "bench/pdf/word_match.h"
#include "retrieval/pdf/paged_text.h"
#include "retrieval/pdf/pdf_text.h"

using namespace qelix::pdf;

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  const bool raw = !files.empty() && files[0] == "--raw";
  if (raw) files.erase(files.begin());
  if (files.size() == 2 && files[0] == "--text") {
    std::ifstream in(files[1], std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ours = ExtractPdfText(data, nullptr, data.size());
    ours.resize(JoinPagedLines(ours.data(), ours.size()));
    std::fwrite(ours.data(), 1, ours.size(), stdout);
    return 0;
  }
  if (files.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) files.push_back(line);
    }
  }
  size_t total_peer = 0, total_matched = 0, total_anywhere = 0;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ours = ExtractPdfText(data, nullptr, data.size());
    ours.resize(JoinPagedLines(ours.data(), ours.size()));  // as the reader hands it over
    std::string peer;
    if (!bench::RunPdftotext(path, peer, raw)) {
      std::printf("%-70s pdftotext failed\n", path.c_str());
      continue;
    }
    bench::MatchResult m = bench::MatchInOrder(bench::PagesOfOurText(ours), bench::PagesOfPeerText(peer));
    total_peer += m.peer_words;
    total_matched += m.matched;
    total_anywhere += m.anywhere;
    const double in_order = m.peer_words ? 100.0 * m.matched / m.peer_words : 100.0;
    const double anywhere = m.peer_words ? 100.0 * m.anywhere / m.peer_words : 100.0;
    std::printf("%6.2f%% %6.2f%% %8zu words  %s\n", in_order, anywhere, m.peer_words, path.c_str());
  }
  std::printf("overall: %.2f%% in order, %.2f%% in any order, of %zu pdftotext words over %zu files\n",
              total_peer ? 100.0 * total_matched / total_peer : 100.0,
              total_peer ? 100.0 * total_anywhere / total_peer : 100.0, total_peer, files.size());
  return 0;
}
