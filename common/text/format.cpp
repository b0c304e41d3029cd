/*
 * Formats twice: a null-buffer vsnprintf measures the length, then a copied va_list writes into a
 * string of that size; a negative length yields an empty string.
 */
#include "common/text/format.h"

#include <cstdarg>
#include <cstdio>

namespace qelix::text {

std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

}  // namespace qelix::text
