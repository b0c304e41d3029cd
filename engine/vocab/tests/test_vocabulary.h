// Small vocabularies for the tests, made from UTF-8 (form, norm) lists.
#pragma once

#include <string>
#include <vector>

#include "common/text/text.h"
#include "engine/vocab/voc_builder.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab::testing {

struct Form {
  const char* utf8;
  // Becomes the norm field of the entry code; forms with equal values are listed together by
  // ParadigmaWords.
  uint32_t norm_plus_one;
  bool stop = false;
};

// Converts each form to cp1251 and leaves the filtering, sorting and run flags to BuildEntries.
inline std::vector<VocEntry> Entries(const std::vector<Form>& forms) {
  std::vector<FormNorm> pairs;
  for (const Form& f : forms) pairs.push_back({qelix::text::Utf8ToCp1251(f.utf8), f.norm_plus_one, f.stop});
  return BuildEntries(std::move(pairs));
}

inline VocTable Table(const std::vector<Form>& forms) {
  VocTable t;
  t.Assign(Entries(forms));
  return t;
}

inline std::string Cp(const char* utf8) { return qelix::text::Utf8ToCp1251(utf8); }
inline std::string Utf(const std::string& cp1251) { return qelix::text::Cp1251ToUtf8(cp1251); }

// go/goes/going/gone/went share norm 1; стали has two norms.
inline std::vector<Form> SampleForms() {
  // Eighteen forms, two of them stop words. The 18-word and 2-record counts in the file and engine
  // tests depend on this list.
  return {{"go", 1},     {"goes", 1},  {"going", 1}, {"gone", 1},  {"went", 1},  {"house", 2},
          {"houses", 2}, {"сталь", 3}, {"стали", 3}, {"сталью", 3}, {"стать", 4}, {"стали", 4},
          {"стал", 4},   {"и", 5, true}, {"the", 6, true}, {"ёж", 7},  {"ежи", 7},   {"word", 8}};
}

}  // namespace qelix::vocab::testing
