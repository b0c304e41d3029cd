// The text of a document file through the retrieval library, for showing
// a document no view can draw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelix::viewer {

// UTF-8 text of the file at `path`, page marks turned into blank lines and
// picture marks dropped; nullopt when the retrieval library is not
// installed or cannot read the file (`error` says which).
std::optional<std::string> DocumentText(const std::string& path, std::string* error);

// The reader's marks taken out of Windows-1251 text: "PG'R" and four hex
// digits end a page, "HLNK" and eight hex digits stand for a picture.
std::string WithoutMarks(std::string_view text);

}  // namespace qelix::viewer
