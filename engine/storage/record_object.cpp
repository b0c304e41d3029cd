/*
 * Holds a record's typed members and contents pages, and converts them to and from the fixed
 * 2047-character markup. Parse walks the markup with ParseElements, types each value through
 * TypedMember and stores it with SetMember. ToText writes members in slot order until the next one
 * would not fit. String values may reference other members as {{name}}, resolved by AppendExpanded
 * against this record and then the fallback record.
 */
#include "engine/storage/record_object.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/text/text.h"
#include "engine/base/log.h"
#include "engine/storage/page_format.h"

namespace qelix::storage {
namespace {

constexpr std::string_view kOpenTag = "<o:";
constexpr std::string_view kCloseTag = "</o:";
constexpr std::string_view kRefOpen = "{{";
constexpr std::string_view kRefClose = "}}";
// Limits that keep hostile markup and self-referring members finite.
constexpr int kMaxNesting = 64;
// Reference chains deeper than this are copied unexpanded, so a member that names itself ends
// after eight levels.
constexpr int kMaxExpansionDepth = 8;
// A page breaks at the last space among its final 25 characters, else
// after 2023 characters.
constexpr size_t kPageBreakWindow = 2023;

std::string Cut(std::string_view s, size_t limit) {
  return std::string(s.substr(0, limit));
}

// Types a member value text: whole numbers become integers, numbers with
// one decimal mark and/or exponent become reals, all else stays a string.
// A sign is allowed only in front or right after the exponent letter; a
// whole number that does not fit 32 bits stays a string.
RecordMember TypedMember(std::string_view name, std::string_view value) {
  int digits = 0, signs = 0, marks = 0, exponents = 0, others = 0;
  bool sign_misplaced = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '+' || c == '-') {
      ++signs;
      // A sign anywhere but first or right after e/E, as in 1-2, makes the value a string.
      if (i != 0 && value[i - 1] != 'e' && value[i - 1] != 'E') sign_misplaced = true;
    } else if (c == '.' || c == ',') {
      ++marks;
    } else if (c == 'e' || c == 'E') {
      ++exponents;
    } else {
      ++others;
    }
  }
  if (digits > 0 && others == 0 && signs <= 1 && !sign_misplaced) {
    std::string_view number = value;
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    // With no mark or exponent, the text must parse as a whole int32; 2147483648 is out of range,
    // so it falls through and stays a string.
    if (marks == 0 && exponents == 0) {
      int32_t v = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
      if (ec == std::errc() && end == number.data() + number.size()) {
        return RecordMember::Integer(name, v);
      }
    } else if (marks <= 1 && exponents <= 1) {
      double v = 0;
      std::from_chars(number.data(), number.data() + number.size(), v);
      return RecordMember::Real(name, v);
    }
  }
  return RecordMember::String(name, value);
}

}  // namespace

RecordMember RecordMember::Integer(std::string_view name, int32_t value) {
  RecordMember m;
  m.name = Cut(name, kMaxNameLength);
  m.type = MemberType::kInteger;
  m.integer = value;
  m.length = 4;
  return m;
}

RecordMember RecordMember::Real(std::string_view name, double value) {
  RecordMember m;
  m.name = Cut(name, kMaxNameLength);
  m.type = MemberType::kReal;
  m.real = value;
  m.length = 8;
  return m;
}

RecordMember RecordMember::String(std::string_view name, std::string_view value) {
  RecordMember m;
  m.name = Cut(name, kMaxNameLength);
  m.type = MemberType::kString;
  m.string = Cut(value, kMaxStringLength);
  m.length = static_cast<uint32_t>(m.string.size());
  return m;
}

std::string RecordMember::ValueText() const {
  char buffer[64];
  switch (type) {
    case MemberType::kInteger:
      std::snprintf(buffer, sizeof buffer, "%d", integer);
      return buffer;
    case MemberType::kReal:
      // %g keeps six significant digits, so 3.14159265 prints as 3.14159, and markup written by
      // ToText keeps only that.
      std::snprintf(buffer, sizeof buffer, "%g", real);
      return buffer;
    case MemberType::kString:
      break;
  }
  return string;
}

void RecordObject::set_name(std::string_view name) { name_ = Cut(name, kMaxObjectNameLength); }

void RecordObject::Clear() {
  members_.clear();
  contents_.clear();
  contents_.shrink_to_fit();
  contents_page_count_ = 0;
}

const RecordMember* RecordObject::FindMember(std::string_view name) const {
  for (const RecordMember& m : members_) {
    if (text::EqualsIgnoreCase1251(m.name, name)) return &m;
  }
  return nullptr;
}

bool RecordObject::SetMember(RecordMember member) {
  // Members built without the factories may carry long names or strings, so both limits are
  // applied again here.
  member.name = Cut(member.name, RecordMember::kMaxNameLength);
  if (member.type == MemberType::kString && member.string.size() > RecordMember::kMaxStringLength) {
    member.string.resize(RecordMember::kMaxStringLength);
    member.length = RecordMember::kMaxStringLength;
  }
  for (RecordMember& m : members_) {
    if (text::EqualsIgnoreCase1251(m.name, member.name)) {
      m = std::move(member);
      return true;
    }
  }
  // Replacing an existing name never hits the member limit; only a 257th new name is refused.
  if (members_.size() >= kMaxMembers) return false;
  members_.push_back(std::move(member));
  return true;
}

std::string RecordObject::ExpandedValue(const RecordMember& member) const {
  if (member.type != MemberType::kString) return member.ValueText();
  std::string out;
  AppendExpanded(member.string, 0, &out);
  return out;
}

// Copies value to out, replacing each {{ref}} with the referenced value; with X = 5, a{{X}}b
// becomes a5b. A reference that names no member here or in the fallback is dropped, and an
// unclosed {{ is copied literally.
void RecordObject::AppendExpanded(std::string_view value, int depth, std::string* out) const {
  size_t pos = 0;
  while (pos < value.size()) {
    size_t open = value.find(kRefOpen, pos);
    size_t close = open == std::string_view::npos
                       ? std::string_view::npos
                       : value.find(kRefClose, open + kRefOpen.size());
    if (close == std::string_view::npos) break;
    out->append(value.substr(pos, open - pos));
    std::string_view ref = value.substr(open + kRefOpen.size(), close - open - kRefOpen.size());
    const RecordMember* target = FindMember(ref);
    if (!target && fallback_) target = fallback_->FindMember(ref);
    if (target) {
      if (target->type != MemberType::kString) {
        out->append(target->ValueText());
      } else if (depth + 1 < kMaxExpansionDepth) {
        AppendExpanded(target->string, depth + 1, out);
      } else {
        out->append(target->string);
      }
    }
    pos = close + kRefClose.size();
  }
  if (pos < value.size()) out->append(value.substr(pos));
}

std::string RecordObject::ToText() const {
  std::string text;
  text.reserve(kMarkupLength);
  text.append(kOpenTag).append(name_).append(">");
  // The closing tag is one character longer than the opening tag, so this reserves room for it;
  // for name R, <o:R> is 5 characters and </o:R> is 6.
  const size_t closing_length = text.size() + 1;
  for (const RecordMember& m : members_) {
    std::string element;
    element.append(kOpenTag).append(m.name).append(">");
    element.append(m.ValueText());
    element.append(kCloseTag).append(m.name).append(">");
    // The first member that would not fit ends the loop, so it and every later member are left
    // out, even if a shorter one after it would fit.
    if (text.size() + element.size() >= kMarkupLength - closing_length) break;
    text += element;
  }
  text.append(kCloseTag).append(name_).append(">");
  text.resize(kMarkupLength, ' ');
  return text;
}

namespace {

// Reads the elements of `s` into `record`; nested objects flatten into the
// same member list and the first object seen before any member names it.
void ParseElements(std::string_view s, int depth, RecordObject* record) {
  // Each pass reads one element, starting from the next <o:. A malformed or missing tag stops the
  // parse and keeps the members read so far.
  size_t pos = 0;
  while (true) {
    size_t open = s.find(kOpenTag, pos);
    if (open == std::string_view::npos) return;
    size_t name_start = open + kOpenTag.size();
    size_t name_end = s.find('>', name_start);
    if (name_end == std::string_view::npos) return;
    std::string_view tag = s.substr(name_start, name_end - name_start);
    size_t content_start = name_end + 1;

    size_t end = content_start;
    size_t end_gt;
    while (true) {
      end = s.find(kCloseTag, end);
      if (end == std::string_view::npos) return;
      // A closing tag whose name does not match is skipped and the search goes on after it, so an
      // inner element with another name does not end the outer one.
      end_gt = s.find('>', end + kCloseTag.size());
      if (end_gt == std::string_view::npos) return;
      std::string_view closing = s.substr(end + kCloseTag.size(), end_gt - end - kCloseTag.size());
      // A closing tag ends the element when it holds the element's name; an
      // unnamed element ends only at an unnamed closing tag.
      if (tag.empty() ? closing.empty() : closing.find(tag) != std::string_view::npos) break;
      end += kCloseTag.size();
    }

    std::string_view content = s.substr(content_start, end - content_start);
    if (content.find(kOpenTag) != std::string_view::npos) {
      // Only an object met before any member sets the record name; later nested objects just add
      // their members.
      if (record->member_count() == 0) record->set_name(tag);
      if (depth < kMaxNesting) ParseElements(content, depth + 1, record);
    } else if (depth == 0 && record->member_count() == 0 &&
               content.find_first_not_of(' ') == std::string_view::npos) {
      // An object without members, as a record without any is written: it
      // names the record and is not a member of it.
      record->set_name(tag);
    } else {
      record->SetMember(TypedMember(tag, content));
    }
    pos = end_gt + 1;
  }
}

}  // namespace

void RecordObject::Parse(std::string_view text) {
  Clear();
  size_t zero = text.find('\0');
  // A zero byte ends the markup, so a whole 2048-byte page can be passed in as read.
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  ParseElements(text, 0, this);
}

bool RecordObject::SetContents(std::string_view text) {
  std::vector<std::string_view> pages;
  size_t s = 0;
  while (s < text.size()) {
    size_t remain = text.size() - s;
    if (remain < kPageSize) {
      pages.push_back(text.substr(s));
      break;
    }
    size_t space = std::string_view::npos;
    // Scans from s+2048 down to s+2023 for a space and drops that space; with a space at s+2030,
    // the page holds 2030 characters and the next page starts at s+2031.
    for (size_t i = s + kPageSize; i >= s + kPageBreakWindow; --i) {
      if (i < text.size() && text[i] == ' ') {
        space = i;
        break;
      }
    }
    if (space != std::string_view::npos) {
      pages.push_back(text.substr(s, space - s));
      s = space + 1;
    } else {
      // With no space in the window, the page takes 2023 characters and splits the word.
      pages.push_back(text.substr(s, kPageBreakWindow));
      s += kPageBreakWindow;
    }
  }

  // Clear also drops every member, unlike SetContentsPages, which keeps them.
  Clear();
  if (pages.empty()) return true;
  try {
    // Zero fill lets ContentsPage find each page's end; the extra byte is the trailing zero after
    // the last page.
    contents_.assign(pages.size() * kPageSize + 1, 0);
  } catch (const std::bad_alloc&) {
    base::EngineLog("No mem to hold record!\n");
    return false;
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    std::memcpy(contents_.data() + k * kPageSize, pages[k].data(), pages[k].size());
  }
  contents_page_count_ = static_cast<uint32_t>(pages.size());
  return true;
}

bool RecordObject::SetContentsPages(std::string_view bytes) {
  // Only the contents change: the encoder installs its pages here on a
  // record whose members are about to be stored with them.
  contents_.clear();
  contents_page_count_ = 0;
  if (bytes.empty()) return true;
  // Rounds up: 3000 bytes gives 2 pages, a 4096-byte buffer plus the trailing zero.
  uint64_t pages = RoundUpToPage(bytes.size()) / kPageSize;
  try {
    contents_.assign(pages * kPageSize + 1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(contents_.data(), bytes.data(), bytes.size());
  contents_page_count_ = static_cast<uint32_t>(pages);
  return true;
}

std::string RecordObject::ContentsPage(uint32_t k) const {
  if (k >= contents_page_count_) return {};
  // size_t{k} widens before multiplying, so large page numbers do not overflow 32 bits.
  const char* page = reinterpret_cast<const char*>(contents_.data()) + size_t{k} * kPageSize;
  // strnlen stops at 2048, so a page filled to its end with no zero is still returned whole.
  return std::string(page, strnlen(page, kPageSize));
}

}  // namespace qelix::storage
