// Stop words from the Snowball lists of the Perl module Lingua::StopWords
// (one .pm file per language, the words inside `qw( ... )` of _stopwords).
#pragma once

#include <string>
#include <vector>

namespace qelix::vocabgen {

// The words of one module file in UTF-8; false when it cannot be read.
bool ReadStopWords(const std::string& module_path, std::vector<std::string>& out);

}  // namespace qelix::vocabgen
