#include "bench/pdf/word_match.h"

#include <algorithm>
#include <unordered_map>

#include "common/text/text.h"

namespace qelix::pdf::bench {
namespace {

// Stands in the peer's text for a Latin letter with diacritics: the words
// holding one are left out of the comparison.
constexpr char kLeftOut = '\x01';

void AddWords(std::string_view text, Words& words) {
  std::string word;
  auto flush = [&] {
    if (!word.empty() && word.rfind("hlnk", 0) != 0 && word.find(kLeftOut) == std::string::npos) {
      words.push_back(word);
    }
    word.clear();
  };
  for (char c : text) {
    if (c == kLeftOut) {
      word.push_back(c);
    } else if (text::IsWordChar1251(static_cast<uint8_t>(c)) && c != '\'') {
      word.push_back(static_cast<char>(text::ToLower1251(static_cast<uint8_t>(c))));
    } else {
      flush();
    }
  }
  flush();
}

Words Flatten(const std::vector<Words>& pages) {
  Words all;
  for (const Words& page : pages) all.insert(all.end(), page.begin(), page.end());
  return all;
}

}  // namespace

std::vector<Words> PagesOfOurText(std::string_view text) {
  std::vector<Words> pages;
  for (;;) {
    size_t marker = text.find("PG'R");
    pages.emplace_back();
    AddWords(text.substr(0, marker), pages.back());
    if (marker == std::string_view::npos) break;
    text.remove_prefix(std::min(text.size(), marker + 8));  // "PG'R" and four digits
  }
  if (pages.back().empty()) pages.pop_back();  // after the last marker
  return pages;
}

std::vector<Words> PagesOfPeerText(std::string_view utf8) {
  std::string spelt;
  spelt.reserve(utf8.size());
  for (char32_t cp : text::Utf8ToUtf32(utf8)) {
    switch (cp) {
      case 0xFB00: spelt += "ff"; break;
      case 0xFB01: spelt += "fi"; break;
      case 0xFB02: spelt += "fl"; break;
      case 0xFB03: spelt += "ffi"; break;
      case 0xFB04: spelt += "ffl"; break;
      case 0x2019: spelt += ' '; break;  // apostrophes separate words on both sides
      default:
        // Our reader gives these letters bare, but pdftotext also reads
        // Cyrillic fonts without a Unicode map as such letters, which would
        // count its garbage as words: its words holding them are left out.
        if ((cp >= 0xC0 && cp <= 0x17F) && cp != 0xD7 && cp != 0xF7) {
          spelt += kLeftOut;
        } else {
          text::AppendUtf8(spelt, cp);
        }
    }
  }
  std::string text = text::FromUtf8(text::CodePage::kCp1251, spelt, ' ');
  std::vector<Words> pages;
  std::string_view rest = text;
  for (;;) {
    size_t feed = rest.find('\f');
    pages.emplace_back();
    AddWords(rest.substr(0, feed), pages.back());
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

size_t CommonWords(const Words& a, const Words& b) {
  if (a.empty() || b.empty()) return 0;
  std::vector<uint32_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

MatchResult MatchInOrder(const std::vector<Words>& ours, const std::vector<Words>& peer) {
  MatchResult result;
  for (const Words& page : peer) result.peer_words += page.size();
  std::unordered_map<std::string, long> counts;
  for (const Words& page : ours)
    for (const std::string& w : page) ++counts[w];
  for (const Words& page : peer)
    for (const std::string& w : page)
      if (counts[w]-- > 0) ++result.anywhere;
  if (ours.size() == peer.size()) {
    for (size_t i = 0; i < peer.size(); ++i) result.matched += CommonWords(ours[i], peer[i]);
  } else {
    result.matched = CommonWords(Flatten(ours), Flatten(peer));
  }
  return result;
}

}  // namespace qelix::pdf::bench
