/*
 * Turns a fetched page into the view's text in one pass. ApplyCrMode first rewrites the line ends.
 * Picture references are then dropped, labelled or replaced by a placeholder, and each one's
 * offset in the new text is recorded. Mark words and web addresses are found last, in that same
 * transformed text, so their ranges refer to it.
 */
#include "app/qelix/page_text.h"

#include <QRegularExpression>
#include <cmath>

#include "app/find/snippet.h"
#include "app/qelix/strings.h"

namespace qelix::app {

namespace {

constexpr int kReferenceLength = 12;  // "HLNK" and eight hexadecimal digits

// The picture number of a reference at `at`, or -1 (a blank inside means none).
int ReferenceAt(const QString& text, int at) {
  if (at + kReferenceLength > text.size() || !QStringView(text).mid(at, 4).startsWith(u"HLNK")) return -1;
  bool ok = false;
  const QStringView digits = QStringView(text).mid(at + 4, 8);
  for (QChar c : digits) {
    // Each of the eight characters must be a hex digit, so a blank or any other character among
    // them leaves all twelve as plain text.
    if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return -1;
  }
  const uint value = digits.toUInt(&ok, 16);
  return ok ? static_cast<int>(value) : -1;
}

}  // namespace

QString ApplyCrMode(const QString& page, int cr_mode) {
  QString text = page;
  text.remove(u'\r');
  // Any mode other than 1 or 2 keeps the line breaks, though carriage returns are removed in every
  // mode.
  if (cr_mode == 1) {
    text.replace(u'\n', QStringLiteral(" | "));
    text += u'\n';
  } else if (cr_mode == 2) {
    text.replace(u'\n', u' ');
    text += u'\n';
  }
  return text;
}

PageText TransformPage(const QString& page, int cr_mode, int picture_mode, const QString& mark_words) {
  PageText out;
  const QString text = ApplyCrMode(page, cr_mode);
  out.text.reserve(text.size());
  for (int i = 0; i < text.size();) {
    const int k = ReferenceAt(text, i);
    if (k < 0) {
      out.text += text[i++];
      continue;
    }
    i += kReferenceLength;
    // Mode 0: the twelve characters vanish and no PictureRef is kept.
    if (picture_mode == 0) continue;
    PictureRef ref;
    ref.offset = static_cast<int>(out.text.size());
    ref.number = k;
    if (picture_mode == 1) {
      // The label counts from 1, so reference value 0 shows as picture 1.
      const QString label = Str(kStrPicture).replace(QStringLiteral("%d"), QString::number(k + 1));
      out.text += label;
      ref.length = static_cast<int>(label.size());
    } else {
      out.text += QChar(kPicturePlaceholder);
      ref.length = 1;
    }
    out.pictures.push_back(ref);
  }

  const find::MarkWords words(mark_words.toStdString());
  if (!words.empty()) {
    for (const find::Mark& m : find::FindMarks(out.text.toStdString(), words))
      out.marks.push_back({static_cast<int>(m.offset), static_cast<int>(m.length)});
  }
  static const QRegularExpression web(QStringLiteral("(https?|ftp)://[^\\s<>\"]+"));
  for (auto it = web.globalMatch(out.text); it.hasNext();) {
    const auto match = it.next();
    out.links.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength())});
  }
  return out;
}

QSize EmbeddedPictureSize(QSize size) {
  const int o = std::max(static_cast<int>(std::ceil(size.width() * 2 * 0.00125)),
                         static_cast<int>(std::ceil(size.height() * 2 * 0.01)));
  // Example: 1600x300 gives ceil(4)=4 and ceil(6)=6, so o=6; the divisor is trunc(3)=3, giving
  // 533x100. An o below 2 keeps the size, and an o of 3 divides by 1.5.
  const double divisor = o < 2 ? 1.0 : o == 3 ? 1.5 : std::trunc(o / 2.0);
  return QSize(static_cast<int>(size.width() / divisor), static_cast<int>(size.height() / divisor));
}

}  // namespace qelix::app
