// Sanitizer reports of the processes a test starts (servers, other
// clients): they have no terminal, so their reports go to files that the
// test then reads. Harmless in builds without sanitizers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qelix::com::testing {

inline constexpr const char* kReportPrefix = "sanitizer";

// Adds log_path=`folder`/sanitizer to the sanitizers' options of the
// processes started from now on (this process read its own options when it
// started).
inline void SendChildReportsTo(const std::filesystem::path& folder) {
  static std::map<std::string, std::string> original;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (!original.count(name)) original[name] = std::getenv(name) ? std::getenv(name) : "";
    const std::string& before = original[name];
    const std::string value = before + (before.empty() ? "" : ":") + "log_path=" +
                              (folder / kReportPrefix).string();
    setenv(name, value.c_str(), 1);
  }
}

// The text of every report written in `folder`; empty when there is none.
inline std::string ChildReports(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kReportPrefix, 0) != 0) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += name + ":\n" + text.str();
  }
  return all;
}

}  // namespace qelix::com::testing
