/*
 * Reads a stop-word list as raw text: the whole file is loaded, the first `qw(` after `sub
 * _stopwords` and the next `)` are found, and the words between are split on whitespace.
 */
#include "tools/vocab/stop_words.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace qelix::vocabgen {

bool ReadStopWords(const std::string& module_path, std::vector<std::string>& out) {
  std::ifstream in(module_path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t sub = text.find("sub _stopwords");
  const size_t open = sub == std::string::npos ? sub : text.find("qw(", sub);
  const size_t close = open == std::string::npos ? open : text.find(')', open);
  // A missing marker carries npos through the chain. An empty list also counts as failure.
  if (close == std::string::npos) return false;
  std::istringstream words(text.substr(open + 3, close - open - 3));
  out.clear();
  for (std::string w; words >> w;) out.push_back(w);
  return !out.empty();
}

}  // namespace qelix::vocabgen
