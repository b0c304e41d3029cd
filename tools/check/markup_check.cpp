/*
 * Checks record markup strictly: MarkupError cuts the page at its first zero byte and MarkupReader
 * walks that text with one cursor, at_. Object reads the opening tag, Children reads member
 * elements and nested objects recursively and then the closing tag, and Object finally allows only
 * blanks. Each step returns nullopt or a message with the byte where reading stopped, and the
 * first message ends the whole reading.
 */
#include "tools/check/markup_check.h"

#include <cstddef>

#include "engine/storage/record_object.h"
#include "tools/check/problems.h"

namespace qelix::check {
namespace {

// The top object is depth 0, so objects may nest 16 levels below it.
constexpr int kMaxDepth = 16;

class MarkupReader {
 public:
  explicit MarkupReader(std::string_view text) : text_(text) {}

  std::optional<std::string> Object() {
    std::string name;
    if (auto e = OpenTag(&name)) return e;
    if (auto e = Children(name, 0)) return e;
    for (size_t i = at_; i < text_.size(); ++i) {
      if (text_[i] != ' ') return Format("byte %zu: only blanks may follow \"</o:%s>\", found 0x%02x", i,
                                         name.c_str(), static_cast<unsigned char>(text_[i]));
    }
    return std::nullopt;
  }

 private:
  bool At(std::string_view s) const { return text_.substr(at_, s.size()) == s; }

  std::optional<std::string> OpenTag(std::string* name) {
    if (!At("<o:")) return Format("byte %zu: expected \"<o:\"", at_);
    const size_t start = at_ + 3;
    // The name runs to the first '>'; a '<' inside it shows that '>' belongs to a later tag, as in
    // "<o:a<o:b>".
    const size_t close = text_.find('>', start);
    if (close == std::string_view::npos) return Format("byte %zu: tag name without \">\"", start);
    *name = std::string(text_.substr(start, close - start));
    if (name->empty() || name->size() > storage::RecordMember::kMaxNameLength ||
        name->find('<') != std::string::npos)
      return Format("byte %zu: bad tag name", start);
    at_ = close + 1;
    return std::nullopt;
  }

  std::optional<std::string> CloseTag(const std::string& name) {
    const std::string tag = "</o:" + name + ">";
    if (!At(tag)) return Format("byte %zu: expected \"%s\"", at_, tag.c_str());
    at_ += tag.size();
    return std::nullopt;
  }

  // The elements inside object `name`, then its closing tag.
  std::optional<std::string> Children(const std::string& name, int depth) {
    if (depth > kMaxDepth) return Format("byte %zu: objects nested too deep", at_);
    while (At("<o:")) {
      std::string child;
      if (auto e = OpenTag(&child)) return e;
      // A child followed at once by another "<o:" is a nested object; otherwise it is a member
      // with a value.
      if (At("<o:")) {
        if (auto e = Children(child, depth + 1)) return e;
        continue;
      }
      // A value runs to the next "</o:" and is not examined; that tag must close this member, so
      // "<o:M>1</o:N>" fails.
      const size_t end = text_.find("</o:", at_);
      if (end == std::string_view::npos) return Format("byte %zu: member \"%s\" is not closed", at_, child.c_str());
      at_ = end;
      if (auto e = CloseTag(child)) return e;
      // members_ counts value members across every nesting level; nested objects are not counted.
      if (++members_ > storage::RecordObject::kMaxMembers)
        return Format("byte %zu: more than %zu members", at_, storage::RecordObject::kMaxMembers);
    }
    return CloseTag(name);
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t members_ = 0;
};

}  // namespace

std::optional<std::string> MarkupError(std::string_view page) {
  const size_t end = page.find('\0');
  if (end == std::string_view::npos) return Format("no zero byte ends the markup within %zu bytes", page.size());
  return MarkupReader(page.substr(0, end)).Object();
}

}  // namespace qelix::check
