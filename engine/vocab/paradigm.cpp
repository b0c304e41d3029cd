#include "engine/vocab/paradigm.h"

#include "common/text/text.h"

namespace qelix::vocab {
namespace {

// Where a word may start: lower-case Latin and Cyrillic letters, ё, the
// apostrophe, the hyphen and digits.
bool StartsWord(uint8_t c) {
  return (c >= 'a' && c <= 'z') || c >= 0xE0 || c == 0xB8 || c == '\'' || c == '-' ||
         (c >= '0' && c <= '9');
}

void AppendForms(const Vocabulary& vocabulary, size_t found, std::string& out) {
  const auto [first, last] = vocabulary.words().RunOf(found);
  out += '(';
  bool need_blank = false;  // after a bare form, before anything else
  for (size_t k = first; k <= last; ++k) {
    const VocEntry& entry = vocabulary[k];
    if (need_blank) out += ' ';
    need_blank = false;
    if (entry.norm_plus_one() == 0 || entry.has_flag(kStopWord)) {
      out += entry.form();
      need_blank = true;
      continue;
    }
    for (uint32_t i : vocabulary.EntriesOfNorm(entry.norm_plus_one())) {
      out += vocabulary[i].form();
      out += ' ';
    }
  }
  out += ") ";
}

}  // namespace

std::string ParadigmaWords(const Vocabulary& vocabulary, std::string_view text) {
  std::string words(text);
  for (char& c : words) {
    if (!qelix::text::IsWordChar1251(static_cast<uint8_t>(c))) c = ' ';
  }
  words += ' ';

  std::string out;
  size_t at = 0;
  for (;;) {
    while (at < words.size() && !StartsWord(static_cast<uint8_t>(words[at]))) ++at;
    if (at == words.size()) break;
    const size_t end = words.find(' ', at);  // the appended blank ends the last word
    const std::string_view word(words.data() + at, end - at);
    const int64_t found = vocabulary.Lookup(word);
    if (found < 0) {
      out += ' ';
      out += word;
      out += ' ';
    } else {
      AppendForms(vocabulary, static_cast<size_t>(found), out);
    }
    at = end + 1;
  }
  return out;
}

}  // namespace qelix::vocab
