// The Russian source: the OpenCorpora dictionary as compiled into the
// "dicts" folder of the npm package az (word DAWG, paradigm table, suffix
// and prefix lists).
//
// A DAWG key is a word form in Windows-1251, byte 0x01 and four bytes
// holding the paradigm number and the form number. A paradigm of n forms is 3n u16:
// suffix ids, tag ids, prefix ids. The stem of a form is the word without
// its prefix and suffix; a lemma is (paradigm, normal form), the normal
// form being form 0 built on the stem.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qelix::vocabgen {

struct RussianLexicon {
  std::vector<std::string> suffixes;
  std::vector<std::string> prefixes;
  std::vector<std::vector<uint16_t>> paradigms;

  // Every (form, lemma number) of the dictionary; forms in UTF-8.
  std::vector<std::pair<std::string, uint32_t>> forms;
  // Per lemma number: its paradigm and stem.
  std::vector<std::pair<uint16_t, std::string>> lemmas;
  // Normal form -> lemma numbers.
  std::unordered_map<std::string, std::vector<uint32_t>> by_normal_form;

  // All forms of a lemma as its paradigm builds them.
  std::vector<std::string> ParadigmForms(uint32_t lemma) const;
};

// Reads `dicts_dir`; on failure answers false with a message in `error`.
bool LoadRussian(const std::string& dicts_dir, RussianLexicon& out, std::string& error);

// A JSON array of strings, as the dictionary's lists are written.
bool ParseJsonStringArray(std::string_view json, std::vector<std::string>& out);

}  // namespace qelix::vocabgen
