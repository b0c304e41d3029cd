/*
 * Expands include tags in a page by recursion. Process finds each tag, cuts it out and reads the
 * named file through the FileReader. It expands that file's own tags with the same Expansion and
 * inserts the result where the tag was. Expansion carries the chain of names being included and
 * the running include and byte counts through the whole recursion, so the limits apply to the page
 * as a whole, not to each level.
 */
#include "engine/http/include_tags.h"

#include <algorithm>
#include <vector>

namespace qelix::http {

namespace {

constexpr std::string_view kTag = "<kvr_tag";

// "name=VALUE" inside the tag: the value runs to the next white space.
std::string Attribute(std::string_view tag, std::string_view name) {
  // Takes the first occurrence of the name anywhere in the tag text; when '=' does not follow that
  // occurrence the attribute reads as empty.
  const size_t at = tag.find(name);
  if (at == std::string_view::npos) return "";
  std::string_view rest = tag.substr(at + name.size());
  if (rest.empty() || rest[0] != '=') return "";
  rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\r' &&
         rest[end] != '\n')
    ++end;
  return std::string(rest.substr(0, end));
}

std::string StripQuotes(std::string s) {
  if (!s.empty() && s.front() == '"') s.erase(s.begin());
  if (!s.empty() && s.back() == '"') s.pop_back();
  return s;
}

std::string EscapeForScript(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out;
}

// The name as the storage resolves it, for the cycle check.
std::string NormalName(std::string_view name) {
  std::string out;
  size_t begin = 0;
  for (;;) {
    // Either separator splits, and empty and "." parts are dropped, so "./Sub\\Page.HTML" gives
    // "sub/page.html".
    size_t end = name.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      for (char c : part) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (end == name.size()) break;
    begin = end + 1;
  }
  return out;
}

struct Expansion {
  const FileReader& read;
  std::vector<std::string> chain;  // normal names of the files being included
  int includes = 0;
  size_t bytes = 0;  // of the page and every replacement so far
};

std::optional<std::string> Process(std::string_view input, Expansion& x) {
  std::string text(input.substr(0, input.find('\0')));
  bool processed = false;
  size_t from = 0;
  for (;;) {
    const size_t start = text.find(kTag, from);
    if (start == std::string::npos) break;
    processed = true;
    const size_t close = text.find('>', start);
    // A tag with no closing '>' runs to the end of the text and is removed whole.
    const size_t end = close == std::string::npos ? text.size() : close + 1;
    const std::string tag = text.substr(start, (close == std::string::npos ? end : close) - start);
    text.erase(start, end - start);

    const std::string type = Attribute(tag, "type");
    const std::string data = StripQuotes(Attribute(tag, "data"));
    const std::string options = Attribute(tag, "options");
    std::string replacement;
    const bool wanted = (type.empty() || type == "\"filelist\"") && !data.empty();
    const std::string normal = NormalName(data);
    bool cycle = false;
    // Compares with every name still open up the chain, not only the direct parent, so A including
    // B including A stops at the second A.
    for (const std::string& name : x.chain) cycle = cycle || name == normal;
    if (wanted && !cycle && static_cast<int>(x.chain.size()) < kMaxIncludeDepth &&
        x.includes < kMaxIncludes && x.bytes < kMaxIncludedBytes) {
      // Counted before reading, so a name that cannot be read still uses up one of kMaxIncludes.
      ++x.includes;
      if (std::optional<std::string> content = x.read(data)) {
        x.chain.push_back(normal);
        std::optional<std::string> nested = Process(*content, x);
        x.chain.pop_back();
        // When the included file holds no tag of its own, its text is used as read, cut at its
        // first NUL.
        replacement = nested ? *nested : content->substr(0, content->find('\0'));
        if (options.rfind("htmlentities", 0) != 0) replacement = EscapeForScript(replacement);
        // A replacement that would push the total past kMaxIncludedBytes is dropped whole, not
        // shortened; min keeps the subtraction from wrapping when the page alone already exceeds
        // the limit.
        if (replacement.size() > kMaxIncludedBytes - std::min(x.bytes, kMaxIncludedBytes))
          replacement.clear();
        x.bytes += replacement.size();
      }
    }
    text.insert(start, replacement);
    // The inserted text was processed already; go on behind it.
    from = start + replacement.size();
  }
  // A page whose tags were all removed still returns text; nullopt means only that no tag was
  // found.
  if (!processed) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ProcessIncludeTags(std::string_view text, const std::string& self,
                                              const FileReader& read) {
  // The page's own name starts the chain, so a tag naming the page itself counts as a cycle; the
  // byte count starts at the page size.
  Expansion x{read, {NormalName(self)}};
  x.bytes = text.size();
  return Process(text, x);
}

}  // namespace qelix::http
