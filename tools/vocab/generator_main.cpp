// Builds the global vocabulary file from the Russian and English sources,
// prints its figures and checks it against a list of lemmas.
//
// usage: qx_vocab_gen --az-dicts DIR --aff FILE --dic FILE --wordnet DIR
//                     --stop-ru FILE --stop-en FILE --quality FILE --out FILE
//                     [--report FILE]   (the printed figures, also written there)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>

#include "common/text/text.h"
#include "engine/vocab/voc_builder.h"
#include "engine/vocab/voc_file.h"
#include "engine/vocab/vocabulary.h"
#include "tools/vocab/english.h"
#include "tools/vocab/opencorpora.h"
#include "tools/vocab/stop_words.h"

namespace qelix::vocabgen {
namespace {

using vocab::FormNorm;
using vocab::kWordBytes;

// Running tallies of why StoredForm dropped a form; one reason is counted per dropped form.
struct Counts {
  size_t too_long = 0;
  size_t not_a_word = 0;  // characters outside the code page or word set
};

// A source form as the vocabulary stores it: lower case, ё folded to е,
// Windows-1251. Empty when it cannot be stored; `counts` says why.
std::string StoredForm(const std::string& utf8, Counts* counts) {
  // Works one code point at a time and rejects the whole form at the first character that has no
  // non-zero Windows-1251 byte or is not a word character.
  std::string out;
  for (char32_t cp : text::Utf8ToUtf32(utf8)) {
    if (cp == U'ё' || cp == U'Ё') cp = U'е';
    const int byte = text::UnicodeToByte(text::CodePage::kCp1251, cp);
    if (byte <= 0 || !text::IsWordChar1251(static_cast<uint8_t>(byte))) {
      if (counts) ++counts->not_a_word;
      return {};
    }
    // Lower-casing happens after the word-character test, on the converted byte.
    out += static_cast<char>(text::ToLower1251(static_cast<uint8_t>(byte)));
  }
  // Length is measured in stored bytes, one per character.
  if (out.size() > kWordBytes) {
    if (counts) ++counts->too_long;
    return {};
  }
  return out;
}

bool IsAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

struct Quality {
  size_t lemmas = 0;
  size_t not_words = 0;  // forms the encoder splits (hyphens, spaces...)
  size_t forms = 0;
  size_t found = 0;
  std::vector<std::string> misses;
};

// Does `form` look up to an entry carrying norm `norm`?
bool Carries(const vocab::Vocabulary& v, const std::string& utf8, uint32_t norm) {
  // The same conversion as for the built entries, so the lookup keys agree.
  const std::string stored = StoredForm(utf8, nullptr);
  if (stored.empty()) return false;
  const int64_t at = v.Lookup(stored);
  if (at < 0) return false;
  // A stored form can have several entries, one per norm. RunOf gives their first and last index,
  // and any entry in that range with the wanted norm counts.
  const auto [first, last] = v.words().RunOf(static_cast<size_t>(at));
  for (size_t k = first; k <= last; ++k) {
    // Entries keep norm + 1, so 0 marks a form without a lemma.
    if (v[k].norm_plus_one() == norm + 1) return true;
  }
  return false;
}

void Check(Quality& q, const vocab::Vocabulary& v, const std::string& lemma, const std::vector<std::string>& forms,
           uint32_t norm) {
  // Forms rejected for their characters are counted apart and left out of the share. Forms dropped
  // for length still count and end up as misses.
  for (const std::string& f : forms) {
    Counts why;
    if (StoredForm(f, &why).empty() && why.not_a_word > 0) {
      ++q.not_words;
      continue;
    }
    ++q.forms;
    if (Carries(v, f, norm)) {
      ++q.found;
    } else {
      q.misses.push_back(f + " -> " + lemma);
    }
  }
}

// Loads the sources and stop lists, builds and writes the vocabulary, then measures it. A missing
// argument becomes an empty path, so its loader fails.
int Run(const std::map<std::string, std::string>& args) {
  const auto t0 = std::chrono::steady_clock::now();
  auto arg = [&](const char* name) {
    const auto it = args.find(name);
    return it == args.end() ? std::string() : it->second;
  };
  std::string error;
  RussianLexicon russian;
  if (!LoadRussian(arg("--az-dicts"), russian, error)) {
    std::fprintf(stderr, "vocabulary: %s\n", error.c_str());
    return 1;
  }
  EnglishLexicon english;
  if (!LoadEnglish({arg("--aff"), arg("--dic"), arg("--wordnet")}, english, error)) {
    std::fprintf(stderr, "vocabulary: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> stop_ru, stop_en;
  if (!ReadStopWords(arg("--stop-ru"), stop_ru) || !ReadStopWords(arg("--stop-en"), stop_en)) {
    std::fprintf(stderr, "vocabulary: cannot read the stop word lists\n");
    return 1;
  }
  // English lemma numbers start after the Russian ones so the norms never collide. For example,
  // with 1000 Russian lemmas, English lemma 0 becomes norm 1000.
  const uint32_t english_base = static_cast<uint32_t>(russian.lemmas.size());

  // Stop words are kept in stored form so they match the stored pairs.
  std::unordered_set<std::string> stops;
  for (const auto* list : {&stop_ru, &stop_en}) {
    for (const std::string& w : *list) {
      const std::string s = StoredForm(w, nullptr);
      if (!s.empty()) stops.insert(s);
    }
  }

  Counts counts;
  std::vector<FormNorm> pairs;
  pairs.reserve(russian.forms.size() + english.forms.size() + stops.size());
  std::unordered_set<std::string> stops_seen;
  // Every pair of a stop form gets the stop flag, whatever its lemma.
  auto add = [&](const std::string& utf8, uint32_t norm) {
    std::string s = StoredForm(utf8, &counts);
    if (s.empty()) return;
    const bool stop = stops.count(s) > 0;
    if (stop) stops_seen.insert(s);
    pairs.push_back({std::move(s), norm + 1, stop});
  };
  for (const auto& [form, lemma] : russian.forms) add(form, lemma);
  for (const auto& [form, lemma] : english.forms) add(form, english_base + lemma);
  // A stop word that no source form produced still gets an entry, with norm 0.
  for (const std::string& s : stops) {
    if (!stops_seen.count(s)) pairs.push_back({s, 0, true});  // a stop word without a lemma
  }
  // Counted before any drops, so it can exceed the entry count.
  const size_t source_forms = russian.forms.size() + english.forms.size();

  std::vector<vocab::VocEntry> entries = vocab::BuildEntries(std::move(pairs));
  const std::string out_path = arg("--out");
  if (!vocab::WriteVocabularyFile(out_path, entries)) {
    std::fprintf(stderr, "vocabulary: cannot write %s\n", out_path.c_str());
    return 1;
  }
  size_t distinct = 0, stop_entries = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entries flagged kSameAsPrevious repeat the preceding form, so the remaining ones count the
    // distinct forms.
    if (!entries[i].has_flag(vocab::kSameAsPrevious)) ++distinct;
    if (entries[i].has_flag(vocab::kStopWord)) ++stop_entries;
  }
  // Figures are counted before the entries are moved into the vocabulary.
  const vocab::Vocabulary vocabulary(std::move(entries));

  std::string report;
  // Each printed line is cut to 511 bytes by snprintf. The report collects the text so stdout and
  // the report file get the same output.
  auto print = [&report](const char* format, auto... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    report += line;
  };
  print("vocabulary: %s\n", out_path.c_str());
  print("  norms: %zu Russian, %zu English\n", russian.lemmas.size(), english.lemmas.size());
  print("  source forms: %zu; entries: %zu; distinct forms: %zu; stop word entries: %zu\n", source_forms,
              vocabulary.size(), distinct, stop_entries);
  print("  forms dropped: %zu longer than 24 bytes, %zu not single words of the code page\n", counts.too_long,
              counts.not_a_word);

  // The quality list is read only after the vocabulary file is written, so a missing list returns
  // 1 with the file already in place.
  std::ifstream list(arg("--quality"));
  if (!list) {
    std::fprintf(stderr, "vocabulary: cannot read the quality list\n");
    return 1;
  }
  Quality q;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++q.lemmas;
    // ASCII lines are taken as English lemmas and all others as Russian normal forms, each matched
    // exactly.
    if (IsAscii(line)) {
      const auto it = english.lemma_numbers.find(line);
      if (it == english.lemma_numbers.end()) {
        // A lemma unknown to its source has only the line itself checked, against norm UINT32_MAX
        // - 1.
        Check(q, vocabulary, line, {line}, UINT32_MAX - 1);
        continue;
      }
      std::vector<std::string> forms = {line};
      if (const auto p = english.paradigms.find(line); p != english.paradigms.end()) {
        forms.insert(forms.end(), p->second.begin(), p->second.end());
      }
      // English forms are the lemma plus its paradigm from the affix rules and exceptions.
      Check(q, vocabulary, line, forms, english_base + it->second);
    } else {
      const auto it = russian.by_normal_form.find(line);
      if (it == russian.by_normal_form.end()) {
        Check(q, vocabulary, line, {line}, UINT32_MAX - 1);
        continue;
      }
      // Several Russian lemmas can share a normal form, and each is checked with all its paradigm
      // forms. Russian norms equal their lemma numbers.
      for (uint32_t lemma : it->second) Check(q, vocabulary, line, russian.ParadigmForms(lemma), lemma);
    }
  }
  // With no counted forms the share is reported as 0.
  const double share = q.forms ? 100.0 * static_cast<double>(q.found) / static_cast<double>(q.forms) : 0.0;
  print("  quality: %zu of %zu forms of %zu lemmas look up to their lemma's norm (%.2f %%);"
              " %zu forms that are not single words left out\n",
              q.found, q.forms, q.lemmas, share, q.not_words);
  // At most the first 20 misses are listed.
  for (size_t i = 0; i < q.misses.size() && i < 20; ++i) print("    missed: %s\n", q.misses[i].c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  print("  built in %.1f s\n", seconds);
  std::fputs(report.c_str(), stdout);
  if (const std::string path = arg("--report"); !path.empty()) {
    std::ofstream(path) << report;
  }
  return 0;
}

}  // namespace
}  // namespace qelix::vocabgen

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  // Arguments are read as name-value pairs. A trailing odd argument is ignored, and a repeated
  // name keeps its last value.
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  return qelix::vocabgen::Run(args);
}
