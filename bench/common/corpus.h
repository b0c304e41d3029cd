// The benchmark corpus: real text from Debian packages, mixed into
// documents the same way on every run.
//
// Russian comes from fortunes-ru (/usr/share/games/fortunes/ru/*.u8),
// English from the licence texts (/usr/share/common-licenses) and the
// Python documentation sources (python3.11-doc). A paragraph is the text
// between blank lines or fortune separators, longer than 40 bytes; files
// are taken in name order. All text is UTF-8.
//
// DocumentStream draws documents of 2-20 KB, each made of whole paragraphs
// picked at random from either language, from a generator with a fixed
// seed: the same corpus and seed give the same documents in the same order.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qelix::bench {

struct Corpus {
  std::vector<std::string> russian;
  std::vector<std::string> english;

  // Loads the paragraphs; false (with the packages to install in
  // `missing`) when either language has none.
  bool Load(std::string* missing);
};

class DocumentStream {
 public:
  static constexpr uint32_t kDefaultSeed = 2026;

  explicit DocumentStream(const Corpus& corpus, uint32_t seed = kDefaultSeed)
      : corpus_(corpus), random_(seed) {}

  // The next document: paragraphs, each followed by "\n", until the
  // document reaches its drawn size of 2048 to 20479 bytes.
  std::string Next();

  // The generator the documents are drawn from; a caller that draws from
  // it between documents changes the documents that follow.
  std::mt19937& random() { return random_; }

 private:
  const Corpus& corpus_;
  std::mt19937 random_;
};

}  // namespace qelix::bench
