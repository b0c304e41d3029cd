/*
 * Prepares two inputs for creating a database. One is a comma list of file extensions taken from
 * type lines; the other is the creation flags with the picture and source-storing bits ORed in as
 * chosen.
 */
#include "app/qelix/creation.h"

namespace qelix::app {

QString CreationFilter(const QStringList& type_lines) {
  QString filter;
  for (const QString& line : type_lines) {
    // For example, "Text|*.txt;*.log|x" adds "txt;*.log,", and the later removal of every "*."
    // leaves "txt;log".
    const qsizetype start = line.indexOf(QStringLiteral("|*."));
    if (start < 0) continue;
    const qsizetype from = start + 3;
    const qsizetype end = line.indexOf(QLatin1Char('|'), from);
    filter += line.mid(from, end < 0 ? -1 : end - from) + QLatin1Char(',');
  }
  filter.remove(QStringLiteral("*."));
  if (filter.endsWith(QLatin1Char(','))) filter.chop(1);
  return filter;
}

uint32_t CreationFlags(uint32_t create_flags, bool process_pictures, bool store_sources) {
  return create_flags | (process_pictures ? kCreateProcessPictures : 0) | (store_sources ? kCreateStoreSources : 0);
}

}  // namespace qelix::app
