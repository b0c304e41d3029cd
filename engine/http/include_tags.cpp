#include "engine/http/include_tags.h"

#include <vector>

namespace qelix::http {

namespace {

constexpr std::string_view kTag = "<kvr_tag";

// "name=VALUE" inside the tag: the value runs to the next white space.
std::string Attribute(std::string_view tag, std::string_view name) {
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

std::optional<std::string> Process(std::string_view input, std::vector<std::string>& chain,
                                   const FileReader& read) {
  std::string text(input.substr(0, input.find('\0')));
  bool processed = false;
  size_t from = 0;
  for (;;) {
    const size_t start = text.find(kTag, from);
    if (start == std::string::npos) break;
    processed = true;
    const size_t close = text.find('>', start);
    const size_t end = close == std::string::npos ? text.size() : close + 1;
    const std::string tag = text.substr(start, (close == std::string::npos ? end : close) - start);
    text.erase(start, end - start);

    const std::string type = Attribute(tag, "type");
    const std::string data = StripQuotes(Attribute(tag, "data"));
    const std::string options = Attribute(tag, "options");
    std::string replacement;
    const bool wanted = (type.empty() || type == "\"filelist\"") && !data.empty();
    bool cycle = false;
    for (const std::string& name : chain) cycle = cycle || name == data;
    if (wanted && !cycle && static_cast<int>(chain.size()) < kMaxIncludeDepth) {
      if (std::optional<std::string> content = read(data)) {
        chain.push_back(data);
        std::optional<std::string> nested = Process(*content, chain, read);
        chain.pop_back();
        replacement = nested ? *nested : content->substr(0, content->find('\0'));
        if (options.rfind("htmlentities", 0) != 0) replacement = EscapeForScript(replacement);
      }
    }
    text.insert(start, replacement);
    // The inserted text was processed already; go on behind it.
    from = start + replacement.size();
  }
  if (!processed) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ProcessIncludeTags(std::string_view text, const std::string& self,
                                              const FileReader& read) {
  std::vector<std::string> chain = {self};
  return Process(text, chain, read);
}

}  // namespace qelix::http
