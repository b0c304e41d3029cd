// Word-by-word comparison of our text with a peer's text of the same
// document: the share of the peer's words that we also produce, in order
// (the longest common subsequence of the two word lists, page by page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::pdf::bench {

using Words = std::vector<std::string>;

// Lower-case Windows-1251 words of our text, one list per page (split at
// the page markers); picture markers are left out.
std::vector<Words> PagesOfOurText(std::string_view text);

// Lower-case Windows-1251 words of pdftotext's UTF-8 output, one list per
// page (split at form feeds). Latin ligatures are spelt out; words with
// Latin letters with diacritics are left out; other characters without a
// Windows-1251 byte separate words.
std::vector<Words> PagesOfPeerText(std::string_view utf8);

// Length of the longest common subsequence of two word lists.
size_t CommonWords(const Words& a, const Words& b);

struct MatchResult {
  size_t peer_words = 0;
  size_t matched = 0;    // in order (common subsequence)
  size_t anywhere = 0;   // in any order (multiset intersection)
};

// Pages are compared pairwise when both sides have the same number of
// pages, otherwise the whole texts are compared at once.
MatchResult MatchInOrder(const std::vector<Words>& ours, const std::vector<Words>& peer);

}  // namespace qelix::pdf::bench
