// The "mail:" source of the find exports: one item per entry of the mail
// store (mail_source.h). An item carries the entry's display name, its
// creation time as creation and last write time and its delivery time as
// last access time (local time, as FILETIME values), and its size; reading
// it gives the letter's text, zero-filled up to the caller's capacity.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "retrieval/api/enumeration.h"

namespace qelix::mail {

// Null when there is no mail store.
std::unique_ptr<draxil::Enumeration> OpenMailEnumeration();

// The text of the letter a "mail:" item path names, when the store still
// holds it.
bool ReadMailItem(std::string_view path, std::string* text);

}  // namespace qelix::mail
