/*
 * Reads the affix rules and the WordNet indexes and exception lists, then expands each dictionary
 * line into bases (the stem and its prefixed forms) and their suffixed forms. Inflecting suffixes
 * link each form to its base. Exceptions and detachment rules add further (form, lemma) links. A
 * final pass decides which words are lemmas of their own, then numbers the lemmas and emits the
 * forms. All links go through one sorted set, so each (form, lemma) pair appears once and the
 * output order does not depend on hash order.
 */
#include "tools/vocab/english.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "common/text/text.h"

namespace qelix::vocabgen {
namespace {

// strip is removed from the word's end (suffix) or start (prefix) and add is put in its place.
// condition is matched against as many characters at that end of the stem as it has classes.
struct AffixRule {
  std::string strip;
  std::string add;
  std::vector<std::string> condition;  // one character class per position
};

struct AffixClass {
  // suffix is false for prefix classes.
  bool suffix = true;
  // A prefixed base takes this class's suffixes only when both the prefix class and the suffix
  // class have cross set.
  bool cross = false;
  std::vector<AffixRule> rules;
};

// Flags whose suffixes inflect a word rather than derive a new one.
constexpr std::string_view kInflectionFlags = "SMGDT";
// 'R' counts as an inflection only for adjectives. The superlative flag is also in
// kInflectionFlags, so it always inflects.
constexpr char kComparative = 'R';
constexpr char kSuperlative = 'T';

// Folds ASCII letters only; other bytes pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// "[^aeiou]y" -> {"^aeiou", "y"}; "." -> {""} (any character).
std::vector<std::string> ParseCondition(const std::string& text) {
  // An unclosed '[' ends parsing, so the rest of the condition is dropped.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      out.emplace_back();
    } else if (text[i] == '[') {
      const size_t end = text.find(']', i);
      if (end == std::string::npos) break;
      out.push_back(text.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out.push_back(std::string(1, text[i]));
    }
  }
  return out;
}

// An empty class ('.') matches anything, and a leading '^' negates the remaining characters. For
// example, "^aeiou" matches 'y' but not 'a'.
bool ClassMatches(const std::string& cls, char c) {
  if (cls.empty()) return true;
  if (cls[0] == '^') return cls.find(c, 1) == std::string::npos;
  return cls.find(c) != std::string::npos;
}

// For suffixes the condition is aligned to the word's end. For example, "[^aeiou]y" on "fly" has n
// = 2 and start = 1, and 'l' and 'y' both match. The strip text must then also sit at that end.
bool ConditionHolds(const AffixClass& affix, const AffixRule& rule, const std::string& word) {
  const size_t n = rule.condition.size();
  if (n > word.size()) return false;
  const size_t start = affix.suffix ? word.size() - n : 0;
  for (size_t i = 0; i < n; ++i) {
    if (!ClassMatches(rule.condition[i], word[start + i])) return false;
  }
  const std::string& strip = rule.strip;
  if (strip.size() > word.size()) return false;
  return affix.suffix ? word.compare(word.size() - strip.size(), strip.size(), strip) == 0
                      : word.compare(0, strip.size(), strip) == 0;
}

// Relies on ConditionHolds having checked that strip fits. For example, "fly" with strip "y" and
// add "ies" gives "flies".
std::string Apply(const AffixClass& affix, const AffixRule& rule, const std::string& word) {
  if (affix.suffix) return word.substr(0, word.size() - rule.strip.size()) + rule.add;
  return rule.add + word.substr(rule.strip.size());
}

// Header lines have four fields (kind, flag, cross, count) and rule lines have five (kind, flag,
// strip, add, condition). "0" stands for empty text. Continuation flags after '/' in add are
// dropped. Multi-character flags and other line kinds are skipped.
bool ReadAffixes(const std::string& path, std::map<char, AffixClass>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, flag, a, b, c;
    fields >> kind >> flag >> a >> b;
    if ((kind != "PFX" && kind != "SFX") || flag.size() != 1) continue;
    // A flag seen again adds rules to the same class.
    AffixClass& affix = out[flag[0]];
    affix.suffix = kind == "SFX";
    if (!(fields >> c)) {  // header: cross-product flag and rule count
      affix.cross = a == "Y";
      continue;
    }
    AffixRule rule;
    rule.strip = a == "0" ? "" : a;
    rule.add = b == "0" ? "" : b.substr(0, b.find('/'));
    rule.condition = ParseCondition(c);
    affix.rules.push_back(std::move(rule));
  }
  return true;
}

struct WordNet {
  // Indexed 0 to 3 in the order of the pos names in ReadWordNet; Detachment::pos uses the same
  // numbers.
  std::unordered_set<std::string> lemmas[4];  // noun, verb, adj, adv
  std::unordered_set<std::string> any;
  std::vector<std::pair<std::string, std::string>> exceptions;  // form, lemma
};

// Any missing index or exception file fails the whole read. Multi-word entries, which contain '_',
// are skipped. An exception form listing several lemmas gives one pair per lemma.
bool ReadWordNet(const std::string& dir, WordNet& out) {
  const char* pos[4] = {"noun", "verb", "adj", "adv"};
  for (int p = 0; p < 4; ++p) {
    std::ifstream index(dir + "/index." + pos[p]);
    if (!index) return false;
    std::string line;
    while (std::getline(index, line)) {
      if (line.empty() || line[0] == ' ') continue;  // licence lines
      const std::string lemma = line.substr(0, line.find(' '));
      if (lemma.find('_') != std::string::npos) continue;
      out.lemmas[p].insert(lemma);
      out.any.insert(lemma);
    }
    std::ifstream exc(dir + "/" + pos[p] + ".exc");
    if (!exc) return false;
    while (std::getline(exc, line)) {
      std::istringstream fields(line);
      std::string form, lemma;
      fields >> form;
      if (form.find('_') != std::string::npos) continue;
      while (fields >> lemma) {
        if (lemma.find('_') == std::string::npos) out.exceptions.emplace_back(form, lemma);
      }
    }
  }
  return true;
}

// WordNet's detachment rules: (part of speech, ending, replacement).
struct Detachment {
  // Endings such as "ed" appear twice, with replacements "e" and "". Every replacement that yields
  // a WordNet lemma is linked.
  int pos;
  std::string_view ending;
  std::string_view replacement;
};
constexpr Detachment kDetachments[] = {
    {0, "s", ""},    {0, "ses", "s"}, {0, "xes", "x"}, {0, "zes", "z"}, {0, "ches", "ch"}, {0, "shes", "sh"},
    {0, "men", "man"}, {0, "ies", "y"}, {1, "s", ""},   {1, "ies", "y"}, {1, "es", "e"},   {1, "es", ""},
    {1, "ed", "e"},  {1, "ed", ""},   {1, "ing", "e"}, {1, "ing", ""},  {2, "er", ""},    {2, "est", ""},
    {2, "er", "e"},  {2, "est", "e"},
};

}  // namespace

bool LoadEnglish(const EnglishSources& sources, EnglishLexicon& out, std::string& error) {
  std::map<char, AffixClass> affixes;
  if (!ReadAffixes(sources.affix_file, affixes)) {
    error = "cannot read " + sources.affix_file;
    return false;
  }
  WordNet wordnet;
  if (!ReadWordNet(sources.wordnet_dir, wordnet)) {
    error = "cannot read WordNet in " + sources.wordnet_dir;
    return false;
  }
  std::ifstream dic(sources.dictionary_file);
  if (!dic) {
    error = "cannot read " + sources.dictionary_file;
    return false;
  }

  // links is the one source of forms. paradigms gets only the affix inflections and the WordNet
  // exceptions, passed in through link.
  std::set<std::pair<std::string, std::string>> links;  // (form, lemma)
  std::unordered_set<std::string> words;                // every word seen
  std::unordered_set<std::string> inflected_lemmas;     // bases with inflections
  auto link = [&](const std::string& form, const std::string& lemma) {
    links.emplace(form, lemma);
    out.paradigms[lemma].push_back(form);
  };

  std::string line;
  // The first line is the entry count and is skipped.
  std::getline(dic, line);  // entry count
  while (std::getline(dic, line)) {
    const size_t slash = line.find('/');
    const std::string stem = Lower(line.substr(0, slash));
    // Flags run from after '/' to the first space or tab. Without one, find_first_of returns npos,
    // the length wraps, and substr takes the rest of the line.
    const std::string flags = slash == std::string::npos ? "" : line.substr(slash + 1, line.find_first_of(" \t", slash) - slash - 1);
    if (stem.empty()) continue;
    // A word is treated as an adjective when it carries the superlative flag or WordNet lists it
    // as an adjective, which decides whether 'R' inflects it.
    const bool adjective = flags.find(kSuperlative) != std::string::npos || wordnet.lemmas[2].count(stem) > 0;

    // Bases: the stem and its prefixed forms; each is a lemma of its own.
    std::vector<std::pair<std::string, bool>> bases = {{stem, true}};  // (base, suffixes may cross)
    for (char f : flags) {
      const auto it = affixes.find(f);
      if (it == affixes.end() || it->second.suffix) continue;
      for (const AffixRule& rule : it->second.rules) {
        // Prefix rules are matched against the stem.
        if (ConditionHolds(it->second, rule, stem)) bases.emplace_back(Apply(it->second, rule, stem), it->second.cross);
      }
    }
    for (const auto& [base, cross] : bases) {
      words.insert(base);
      // prefix is whatever the base adds in front of the stem. For example, "re" + "do" gives
      // "redo" and prefix "re". Suffix rules are still checked against the stem, and the result is
      // prefixed.
      const std::string prefix = base.substr(0, base.size() - stem.size());
      for (char f : flags) {
        const auto it = affixes.find(f);
        if (it == affixes.end() || !it->second.suffix) continue;
        // For a prefixed base, the suffix is used only when both classes allow crossing.
        if (base != stem && !(cross && it->second.cross)) continue;
        const bool inflection = kInflectionFlags.find(f) != std::string_view::npos || (f == kComparative && adjective);
        for (const AffixRule& rule : it->second.rules) {
          if (!ConditionHolds(it->second, rule, stem)) continue;
          // Derivational suffixes only add the word, so it later becomes a lemma of its own.
          const std::string form = prefix + Apply(it->second, rule, stem);
          words.insert(form);
          if (inflection) {
            link(form, base);
            inflected_lemmas.insert(base);
          }
        }
      }
    }
  }

  // Exception pairs are linked whether or not the dictionary has the words.
  for (const auto& [form, lemma] : wordnet.exceptions) {
    link(form, lemma);
    words.insert(form);
    words.insert(lemma);
  }
  for (const std::string& lemma : wordnet.any) words.insert(lemma);

  // Every known word is tried against each detachment rule. The size test leaves a non-empty rest:
  // "s" is never reduced to "". For example, "boxes" with noun rule "xes" -> "x" gives "box",
  // linked only if WordNet lists "box" as a noun.
  for (const std::string& w : words) {
    for (const Detachment& d : kDetachments) {
      if (w.size() <= d.ending.size() || !w.ends_with(d.ending)) continue;
      const std::string base = w.substr(0, w.size() - d.ending.size()) + std::string(d.replacement);
      if (base != w && wordnet.lemmas[d.pos].count(base)) links.emplace(w, base);
    }
  }
  // claimed holds forms linked to some other lemma.
  std::unordered_set<std::string> claimed;
  for (const auto& [form, lemma] : links) {
    if (form != lemma) claimed.insert(form);
  }
  for (const std::string& w : words) {
    // "flies", linked to "fly", gets no self link unless WordNet lists it or some affix rule
    // inflects it.
    if (wordnet.any.count(w) || inflected_lemmas.count(w) || !claimed.count(w)) links.emplace(w, w);
  }
  // Every lemma is a form of itself.
  std::vector<std::string> targets;
  // Lemmas are collected first, so pairs are added to links only after the loop over it ends. A
  // lemma reached only through an exception or detachment link thus still gets a self pair.
  for (const auto& [form, lemma] : links) targets.push_back(lemma);
  for (const std::string& lemma : targets) links.emplace(lemma, lemma);

  for (const auto& [form, lemma] : links) {
    // Lemma numbers follow the first appearance of each lemma in the sorted (form, lemma) order. A
    // form with two lemmas yields two entries in forms.
    auto [it, added] = out.lemma_numbers.try_emplace(lemma, static_cast<uint32_t>(out.lemmas.size()));
    if (added) out.lemmas.push_back(lemma);
    out.forms.emplace_back(form, it->second);
  }
  return true;
}

}  // namespace qelix::vocabgen
