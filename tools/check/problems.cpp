/*
 * Add counts every problem overall and per file and records each file's first appearance; only a
 * file's first per_file_limit_ lines are printed, none without a stream. Finish then reports each
 * file's hidden surplus.
 */
#include "tools/check/problems.h"

namespace qelix::check {

void Problems::Add(const std::string& file, const std::string& where, const std::string& what) {
  ++count_;
  size_t& n = per_file_[file];
  if (n++ == 0) files_.push_back(file);
  // E.g. with limit 50 the 51st problem is counted, not printed.
  if (n > per_file_limit_ || !out_) return;
  *out_ << file << ": ";
  if (!where.empty()) *out_ << where << ": ";
  *out_ << what << '\n';
}

void Problems::Note(const std::string& file, const std::string& what) {
  if (out_) *out_ << file << ": note: " << what << '\n';
}

void Problems::Finish() {
  if (!out_) return;
  for (const std::string& file : files_) {
    const size_t n = per_file_.at(file);
    if (n > per_file_limit_) *out_ << file << ": " << n - per_file_limit_ << " more problems not shown\n";
  }
  out_->flush();
}

size_t Problems::count_in(const std::string& file) const {
  auto it = per_file_.find(file);
  return it == per_file_.end() ? 0 : it->second;
}

}  // namespace qelix::check
