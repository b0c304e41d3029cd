// The spreadsheet and presentation readers of the retrieval library, for
// the binary Office formats kept in compound files (Excel and PowerPoint
// 97-2003).
//
// Both read the document from its path when it is an ordinary file, and
// otherwise (a member of an archive, a mail, a file stored in a database)
// from its bytes in memory; no temporary file is written. Neither sets
// members.
//
// ReadSpreadsheet: every sheet's cells in sheet, row and column order, each
// followed by TAB, rows ended by LF and an empty line where rows or a sheet
// change were skipped. typeCode 0x10101, autoPages 1. Returns 0, also when
// there is no workbook (the text is then empty); 2 only without a buffer.
//
// ReadPresentation: the text atoms of the document record, then of every
// slide (masters and notes included) in the document's slide-list order,
// one line each. typeCode 0x10104, autoPages 1. Returns 0 when the document
// was found, 2 when there is no buffer, the file or a stream cannot be read,
// the "Current User" record is not a plain one (encrypted files) or the
// document record is missing.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::office {

int ReadSpreadsheet(draxil::RetrievalRequest& request, draxil::ReaderHost& host);
int ReadPresentation(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::office
