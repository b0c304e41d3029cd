/*
 * Builds the status-line, document-size and window-title texts by taking templates from the string
 * table through Str and filling in numbers, either by replacing placeholders such as "%1!d!" or,
 * for the megabyte size, by using the template as a printf format.
 */
#include "app/qelix/status_text.h"

#include <cstdio>

#include "app/qelix/strings.h"

namespace qelix::app {

QString SearchStatus(uint32_t found_pages, uint32_t found_documents, int msec, bool searched) {
  if (found_pages != 0) {
    // The template's "%1" is emptied, and "%3" and "%5" become "s" only for counts above 1, so 3
    // pages in 1 document after 15 msec gives "Found 3 pages in 1 document (by 15 msec)".
    return Str(kStrFound)
        .replace(QStringLiteral("%1"), QString())
        .replace(QStringLiteral("%2!d!"), QString::number(found_pages))
        .replace(QStringLiteral("%3"), found_pages > 1 ? QStringLiteral("s") : QString())
        .replace(QStringLiteral("%4!d!"), QString::number(found_documents))
        .replace(QStringLiteral("%5"), found_documents > 1 ? QStringLiteral("s") : QString())
        .replace(QStringLiteral("%6!d!"), QString::number(msec));
  }
  if (searched) return Str(kStrNothingFoundTimed).replace(QStringLiteral("%1!d!"), QString::number(msec));
  return Str(kStrNothingFound);
}

QString SizeText(int64_t size, int text_pages) {
  // 0xFFFFF is 1048575, so sizes from 1 MiB up show megabytes, e.g. 1572864 gives 1.5; smaller
  // sizes show whole kilobytes, truncated, e.g. 12800 gives 12.
  if (size > 0xFFFFF) {
    char text[64];
    std::snprintf(text, sizeof text, Str(kStrSizeMbPages).toUtf8().constData(), size / 1048576.0, text_pages);
    return QString::fromUtf8(text);
  }
  return Str(kStrSizeKb)
      .replace(QStringLiteral("%1!d!"), QString::number(size / 1024))
      .replace(QStringLiteral("%2!d!"), QString::number(text_pages));
}

QString WindowTitle(const QString& database, bool creating) {
  QString title = Str(kStrProductName);
  if (!database.isEmpty()) title += QStringLiteral(" - [ ") + database + QStringLiteral(" ]");
  if (creating) title += Str(kStrCreating);
  return title;
}

}  // namespace qelix::app
