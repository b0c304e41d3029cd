// printf-style formatting into a std::string, for messages and report
// lines built from numbers and texts.
#pragma once

#include <string>

namespace qelix::text {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qelix::text
