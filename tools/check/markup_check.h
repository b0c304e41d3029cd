// A strict reading of record markup (a record header page or the database
// header page): "<o:NAME>", member elements "<o:M>value</o:M>" or nested
// objects, "</o:NAME>", then only blanks up to a zero byte inside the
// page. The engine's parser skips what it cannot read; this one says
// where the markup first breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelix::check {

// nullopt when `page` (the whole 2048-byte page) holds well-formed markup;
// otherwise what is wrong and at which byte of the page.
std::optional<std::string> MarkupError(std::string_view page);

}  // namespace qelix::check
