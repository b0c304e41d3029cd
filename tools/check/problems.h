// Problems: what a database check found, one line per problem:
//
//   FILE: WHERE: WHAT
//
// FILE is the path of the damaged file, WHERE an offset, a record, a page
// or an entry number, WHAT what was expected and what was found. Lines are
// written as they are found, so a long check shows its findings at once.
// After `per_file_limit` lines for one file the rest of that file's
// problems are only counted; Finish() prints how many were not shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/text/format.h"

namespace qelix::check {

using text::Format;

class Problems {
 public:
  explicit Problems(std::ostream* out, size_t per_file_limit = 50)
      : out_(out), per_file_limit_(per_file_limit) {}

  void Add(const std::string& file, const std::string& where, const std::string& what);
  // Something the check could not look at, which is no damage: printed as
  // "FILE: note: WHAT", not counted.
  void Note(const std::string& file, const std::string& what);
  // Prints the counts of lines left out; call once at the end.
  void Finish();

  size_t count() const { return count_; }
  // The files with at least one problem, in the order they were first named.
  const std::vector<std::string>& files() const { return files_; }
  size_t count_in(const std::string& file) const;

 private:
  std::ostream* out_;
  size_t per_file_limit_;
  size_t count_ = 0;
  std::vector<std::string> files_;
  std::map<std::string, size_t> per_file_;
};

}  // namespace qelix::check
