// The texts of the status line, the document bar and the window title,
// formatted from the string table.
#pragma once

#include <QString>
#include <cstdint>

namespace qelix::app {

// "Found 3 pages in 1 document (by 15 msec)"; without found pages "No
// documents found", with the search time when a search has run.
QString SearchStatus(uint32_t found_pages, uint32_t found_documents, int msec, bool searched);
// "(12 Kb, 3 p.)", or from 1 MiB "(1.5 Mb, 300 p.)".
QString SizeText(int64_t size, int text_pages);
// The product name, with " - [ name ]" while a database is open and
// " Creating" while a creation runs.
QString WindowTitle(const QString& database, bool creating);

}  // namespace qelix::app
