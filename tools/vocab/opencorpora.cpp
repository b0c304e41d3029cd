/*
 * Loads the Russian dictionary directory: a suffix list, the paradigm prefixes from meta, the
 * binary paradigm table and the word DAWG. Each DAWG key is a Windows-1251 word, a 0x01 byte and a
 * four-byte payload naming a paradigm and a form index. A paradigm of 3n numbers gives the suffix
 * index of each form in its first n numbers and the prefix index in its last n. Stripping the
 * form's prefix and suffix leaves the stem, and form 0 rebuilt on that stem is the normal form.
 * Lemmas are deduplicated on paradigm and normal form, and ParadigmForms later rebuilds every form
 * from a lemma's stem.
 */
#include "tools/vocab/opencorpora.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "common/text/text.h"
#include "tools/vocab/dawg.h"

namespace qelix::vocabgen {
namespace {

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The two numbers of a key's payload: each is two bytes (b0, b1) holding
// ((b0 ^ 1) << 6) + (b1 >> 1), which keeps every payload byte non-zero.
bool DecodePayload(std::string_view payload, uint16_t& paradigm, uint16_t& form) {
  if (payload.size() != 4) return false;
  auto number = [&](size_t i) {
    const uint32_t b0 = static_cast<uint8_t>(payload[i]);
    const uint32_t b1 = static_cast<uint8_t>(payload[i + 1]);
    return static_cast<uint16_t>(((b0 ^ 1) << 6) + (b1 >> 1));
  };
  paradigm = number(0);
  form = number(2);
  return true;
}

// Reads a little-endian u16 count, then for each paradigm a u16 length and that many u16 values. A
// length that is zero or not a multiple of 3 fails. Trailing bytes are ignored.
bool ReadParadigms(const std::string& raw, std::vector<std::vector<uint16_t>>& out) {
  size_t at = 0;
  auto u16 = [&](uint16_t& v) {
    // at never passes raw.size(), so this subtraction cannot wrap.
    if (raw.size() - at < 2) return false;
    v = static_cast<uint16_t>(static_cast<uint8_t>(raw[at]) | static_cast<uint8_t>(raw[at + 1]) << 8);
    at += 2;
    return true;
  };
  uint16_t count;
  if (!u16(count)) return false;
  out.resize(count);
  for (auto& paradigm : out) {
    uint16_t length;
    if (!u16(length) || length % 3 != 0 || length == 0) return false;
    paradigm.resize(length);
    for (uint16_t& v : paradigm) {
      if (!u16(v)) return false;
    }
  }
  return true;
}

}  // namespace

bool ParseJsonStringArray(std::string_view json, std::vector<std::string>& out) {
  size_t at = 0;
  auto skip = [&] {
    while (at < json.size() && (json[at] == ' ' || json[at] == '\n' || json[at] == '\r' || json[at] == '\t')) ++at;
  };
  auto hex4 = [&](uint32_t& v) {
    if (json.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = json[at++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  skip();
  if (at >= json.size() || json[at++] != '[') return false;
  out.clear();
  for (;;) {
    skip();
    if (at >= json.size()) return false;
    if (json[at] == ']') return true;
    if (json[at++] != '"') return false;
    std::string s;
    for (;;) {
      if (at >= json.size()) return false;
      const char c = json[at++];
      if (c == '"') break;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (at >= json.size()) return false;
      const char e = json[at++];
      switch (e) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && json.substr(at, 2) == "\\u") {
            at += 2;
            uint32_t low;
            if (!hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          qelix::text::AppendUtf8(s, cp);
          break;
        }
        default: s += e;
      }
    }
    out.push_back(std::move(s));
    skip();
    if (at < json.size() && json[at] == ',') ++at;
  }
}

// Rebuilds each form as prefix + stem + suffix and skips forms whose indexes fall outside the
// lists.
std::vector<std::string> RussianLexicon::ParadigmForms(uint32_t lemma) const {
  std::vector<std::string> out;
  const auto& [paradigm_id, stem] = lemmas[lemma];
  const std::vector<uint16_t>& p = paradigms[paradigm_id];
  const size_t n = p.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= suffixes.size() || p[2 * n + i] >= prefixes.size()) continue;
    out.push_back(prefixes[p[2 * n + i]] + stem + suffixes[p[i]]);
  }
  return out;
}

bool LoadRussian(const std::string& dir, RussianLexicon& out, std::string& error) {
  const auto suffixes = ReadFile(dir + "/suffixes.json");
  const auto meta = ReadFile(dir + "/meta.json");
  const auto paradigms = ReadFile(dir + "/paradigms.array");
  if (!suffixes || !meta || !paradigms) {
    error = "cannot read the dictionary files in " + dir;
    return false;
  }
  if (!ParseJsonStringArray(*suffixes, out.suffixes)) {
    error = "suffixes.json is damaged";
    return false;
  }
  const size_t prefixes_at = meta->find("\"paradigm_prefixes\"");
  const size_t list_at = prefixes_at == std::string::npos ? prefixes_at : meta->find('[', prefixes_at);
  // The prefix list is the first array after the "paradigm_prefixes" name.
  if (list_at == std::string::npos || !ParseJsonStringArray(std::string_view(*meta).substr(list_at), out.prefixes)) {
    error = "meta.json names no paradigm prefixes";
    return false;
  }
  if (!ReadParadigms(*paradigms, out.paradigms)) {
    error = "paradigms.array is damaged";
    return false;
  }
  Dawg dawg;
  if (!dawg.Load(dir + "/words.dawg")) {
    error = "words.dawg is damaged";
    return false;
  }
  std::unordered_map<std::string, uint32_t> lemma_numbers;
  size_t bad_keys = 0;
  const bool walked = dawg.ForEachKey([&](std::string_view key) {
    const size_t sep = key.find('\x01');
    uint16_t paradigm_id, form;
    // A key without the separator, with a malformed payload or with an unknown paradigm counts as
    // bad.
    if (sep == std::string_view::npos || !DecodePayload(key.substr(sep + 1), paradigm_id, form) ||
        paradigm_id >= out.paradigms.size()) {
      ++bad_keys;
      return;
    }
    const std::vector<uint16_t>& p = out.paradigms[paradigm_id];
    const size_t n = p.size() / 3;
    // Form 0 is checked too, since the normal form is rebuilt from it.
    if (form >= n || p[form] >= out.suffixes.size() || p[2 * n + form] >= out.prefixes.size() ||
        p[0] >= out.suffixes.size() || p[2 * n] >= out.prefixes.size()) {
      ++bad_keys;
      return;
    }
    // The word is converted to UTF-8 before matching, because the prefixes and suffixes from JSON
    // are UTF-8.
    const std::string word = qelix::text::Cp1251ToUtf8(key.substr(0, sep));
    const std::string& prefix = out.prefixes[p[2 * n + form]];
    const std::string& suffix = out.suffixes[p[form]];
    if (prefix.size() + suffix.size() > word.size() || !word.starts_with(prefix) || !word.ends_with(suffix)) {
      ++bad_keys;
      return;
    }
    const std::string stem(word.substr(prefix.size(), word.size() - prefix.size() - suffix.size()));
    const std::string normal = out.prefixes[p[2 * n]] + stem + out.suffixes[p[0]];
    // The paradigm number keeps equal normal forms of different paradigms apart. For example,
    // paradigm 5 and "кот" give the key "5\x02кот".
    std::string lemma_key = std::to_string(paradigm_id) + '\x02' + normal;
    auto [it, added] = lemma_numbers.try_emplace(std::move(lemma_key), static_cast<uint32_t>(out.lemmas.size()));
    if (added) {
      out.lemmas.emplace_back(paradigm_id, stem);
      // by_normal_form gets each new lemma once, so a normal form shared by several paradigms maps
      // to several lemmas.
      out.by_normal_form[normal].push_back(it->second);
    }
    out.forms.emplace_back(word, it->second);
  });
  // A single bad key fails the whole load, and the message gives the count.
  if (!walked || bad_keys > 0) {
    error = "words.dawg is damaged (" + std::to_string(bad_keys) + " bad keys)";
    return false;
  }
  return true;
}

}  // namespace qelix::vocabgen
