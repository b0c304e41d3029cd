/*
 * Picks a default profile folder from the text of profiles.ini. ReadSections splits the text into
 * sections, keeping only Path, Default and IsRelative. DefaultProfile searches those sections by
 * precedence, and Resolve joins relative paths onto the folder of the ini file.
 */
#include "retrieval/mail/profiles_ini.h"

#include <vector>

namespace qelix::mail {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct Section {
  std::string name;
  std::string path, defaultValue;
  bool relative = true;
};

// Keys before any section header and lines without '=' are ignored, and a repeated key keeps its
// last value.
std::vector<Section> ReadSections(std::string_view ini) {
  std::vector<Section> sections;
  while (!ini.empty()) {
    const size_t end = ini.find('\n');
    const std::string_view line = Trim(ini.substr(0, end));
    ini.remove_prefix(end == std::string_view::npos ? ini.size() : end + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), "", "", true});
      continue;
    }
    const size_t equals = line.find('=');
    if (sections.empty() || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    Section& section = sections.back();
    // Keys match case-sensitively, and IsRelative counts as relative for any value but exactly
    // "0".
    if (key == "Path") section.path = value;
    else if (key == "Default") section.defaultValue = value;
    else if (key == "IsRelative") section.relative = value != "0";
  }
  return sections;
}

std::string Resolve(const std::string& path, bool relative, const std::string& iniFolder) {
  // Absolute or non-relative paths come back unchanged; e.g. "Profiles/x.default" with folder
  // "/h/.tb" gives "/h/.tb/Profiles/x.default".
  if (path.empty() || path[0] == '/' || !relative) return path;
  return iniFolder + "/" + path;
}

}  // namespace

std::optional<std::string> DefaultProfile(std::string_view ini, const std::string& iniFolder) {
  const std::vector<Section> sections = ReadSections(ini);
  for (const Section& s : sections) {
    // For an Install section, relativity comes from the value itself: a leading '/' marks it
    // absolute, and IsRelative is not consulted.
    if (s.name.starts_with("Install") && !s.defaultValue.empty())
      return Resolve(s.defaultValue, s.defaultValue[0] != '/', iniFolder);
  }
  const Section* first = nullptr;
  for (const Section& s : sections) {
    if (!s.name.starts_with("Profile") || s.path.empty()) continue;
    // Profiles without a Path are ignored both for the Default=1 match and for the first-profile
    // fallback.
    if (s.defaultValue == "1") return Resolve(s.path, s.relative, iniFolder);
    if (first == nullptr) first = &s;
  }
  if (first != nullptr) return Resolve(first->path, first->relative, iniFolder);
  return std::nullopt;
}

}  // namespace qelix::mail
