// Include tags in served HTML: "<kvr_tag type=... data=... options=...>"
// is replaced by the content of the attached file named by `data` (its
// surrounding double quotes stripped) when the type is empty or
// "\"filelist\""; other tags are removed. Unless the options value begins
// with "htmlentities", the included text is escaped for a script string
// (line feed -> "\n", carriage return -> "\r", quote -> "\"").
//
// Included text is processed again, so files may include files. A file
// that is already being included further up (directly or through others,
// names compared as the storage finds them: separators '/' or '\', empty
// and "." components skipped, ASCII case ignored) is not included again,
// and nesting stops at kMaxIncludeDepth, so a file that includes itself
// ends. A page includes at most kMaxIncludes files in all and grows to at
// most kMaxIncludedBytes; tags beyond either limit are removed without
// replacement, so tags that multiply at every level cannot blow up a
// reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::http {

inline constexpr int kMaxIncludeDepth = 16;
inline constexpr int kMaxIncludes = 64;
inline constexpr size_t kMaxIncludedBytes = 16u << 20;

// The item bytes of an attached file, or nullopt when it does not exist.
using FileReader = std::function<std::optional<std::string>(const std::string& name)>;

// Processes the tags of `text` (cut at its first NUL, as the page is a
// zero-terminated string); nullopt when it holds no tag.
std::optional<std::string> ProcessIncludeTags(std::string_view text, const std::string& self,
                                              const FileReader& read);

}  // namespace qelix::http
