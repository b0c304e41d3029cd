// Marking the query words in a found page and cutting a snippet from it.
//
// A mark is a whole-word, case-insensitive occurrence of one of the mark
// words (Windows-1251 letters, "ё" read as "е"). Word characters for
// marking are A-Z, a-z, 0-9, the apostrophe, 0xAC and 0xC0-0xFF of
// Windows-1251; everything else separates words. Offsets and lengths
// count characters (every character of the page text is one UTF-16 unit,
// since the text comes from Windows-1251).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qelix::find {

inline constexpr size_t kMaxMarkWords = 40096;
inline constexpr size_t kSnippetWidth = 240;

struct Mark {
  size_t offset = 0;
  size_t length = 0;
  friend bool operator==(const Mark&, const Mark&) = default;
};

// The set of words to mark, built from a mark-word string (UTF-8).
class MarkWords {
 public:
  explicit MarkWords(std::string_view utf8);
  bool empty() const { return words_.empty(); }
  // Whether a folded Windows-1251 word is one of them.
  bool contains(const std::string& folded) const { return words_.count(folded) != 0; }

 private:
  std::unordered_set<std::string> words_;
};

// Every mark in `utf8`, in text order.
std::vector<Mark> FindMarks(std::string_view utf8, const MarkWords& words);

struct Snippet {
  std::string text;  // UTF-8
  std::vector<Mark> marks;
};

// The member page of a document (its record markup) as readable text:
// "Name: value; " for every member, entities decoded. Text that is no
// markup comes back as it is.
std::string MemberPageText(std::string_view markup);

// A snippet of a page: the text with carriage returns and picture
// references ("HLNK" and eight hex digits) removed and white space folded
// to single blanks, cut to about `width` characters round the first mark
// (an ellipsis stands for each cut end), with the marks inside it.
Snippet MakeSnippet(std::string_view page_utf8, const MarkWords& words,
                    size_t width = kSnippetWidth);

}  // namespace qelix::find
