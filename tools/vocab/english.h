// The English source: a spelling dictionary with affix rules (inflections
// of each stem) and the WordNet lemma indexes with their exception lists
// (irregular forms) and detachment rules.
//
// A form belongs to a lemma when the affix rules inflect the lemma into it
// (plural, possessive, -ing, -ed, and comparison of adjectives), when an
// exception list says so, or when a WordNet detachment rule turns it into
// a lemma of the matching part of speech. A word is a lemma of its own
// when WordNet lists it, when the affix rules inflect it, or when nothing
// else claims it; derived words (re-, un-, -ness, -ly, -er of agents...)
// are therefore lemmas of their own.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qelix::vocabgen {

struct EnglishSources {
  std::string affix_file;  // hunspell .aff
  std::string dictionary_file;  // hunspell .dic
  std::string wordnet_dir;  // index.*, *.exc
};

struct EnglishLexicon {
  std::vector<std::string> lemmas;
  // (form, lemma number); lower case UTF-8.
  std::vector<std::pair<std::string, uint32_t>> forms;
  // Lemma -> the forms its sources give it (inflections and exceptions).
  std::unordered_map<std::string, std::vector<std::string>> paradigms;
  std::unordered_map<std::string, uint32_t> lemma_numbers;
};

bool LoadEnglish(const EnglishSources& sources, EnglishLexicon& out, std::string& error);

}  // namespace qelix::vocabgen
