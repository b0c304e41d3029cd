// How a fetched page becomes text of the view: carriage-return modes,
// picture references ("HLNK" and eight hexadecimal digits) removed, turned
// into "Pic. N" links or into placeholders for embedded pictures, and the
// marks of the query words. Pure functions over UTF-16 text.
#pragma once

#include <QSize>
#include <QString>
#include <vector>

namespace qelix::app {

struct PictureRef {
  int offset = 0;  // in the transformed text
  int length = 0;  // "Pic. N", or 1 for the placeholder of an embedded picture
  int number = 0;  // k: the picture's index in the document
};

struct MarkRange {
  int offset = 0;
  int length = 0;
  friend bool operator==(const MarkRange&, const MarkRange&) = default;
};

struct PageText {
  QString text;
  std::vector<PictureRef> pictures;
  std::vector<MarkRange> marks;  // whole words of the mark words
  std::vector<MarkRange> links;  // web addresses in the text
};

// The placeholder character that an embedded picture replaces.
inline constexpr char16_t kPicturePlaceholder = u'\uFFFC';

// "\r" removed; mode 1: "\n" → " | " and one "\n" appended; mode 2: "\n"
// → " " and one "\n" appended; mode 0: unchanged.
QString ApplyCrMode(const QString& page, int cr_mode);

// The whole transformation of one page for `picture_mode` (0 removes, 1
// links, 2 embeds) with the marks of `mark_words` (a blank-separated list).
PageText TransformPage(const QString& page, int cr_mode, int picture_mode, const QString& mark_words);

// The size a picture of `size` is drawn at inside the text.
QSize EmbeddedPictureSize(QSize size);

}  // namespace qelix::app
