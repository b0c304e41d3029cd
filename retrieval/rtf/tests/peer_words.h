// Helpers of the tests that compare reader text with peer programs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/text.h"

namespace qelix::testing {

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` on the fixture (relative to the source root) in a scratch
// folder, since some peers drop picture files beside themselves.
inline std::string RunProgram(const std::string& command, const std::string& fixture) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                  ("qelix-peer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::string full = "cd '" + scratch.string() + "' && " + command + " '" + std::string(root ? root : ".") + "/" +
                     fixture + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(full.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(scratch);
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs of word characters of Windows-1251 text.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (text::IsWordChar1251(static_cast<uint8_t>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace qelix::testing
