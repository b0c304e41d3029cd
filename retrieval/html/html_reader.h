// The readers of web pages and MIME documents for RetrieveText.
//
// ReadHtml (htm, html, shtml) converts the page's text; ReadMime (mht, eml)
// parses the file as a MIME message, takes its main text part (the first
// text/html part in depth-first order, else the last text/plain part, taken
// as plain text that keeps its line breaks) and converts that. Both take custom document
// properties from the page's XML island and the title from its title
// element. Charset declarations are not read: UTF-8 text is recognised by
// its bytes and brought into Windows-1251 (common/draxil/text_rules.h); single-byte text
// keeps its bytes for the common code-page detection that runs afterwards.
//
// Pictures, when the host can store them: an image of an HTML page becomes
// a link record naming the image file (ReaderHost::AddDataRecord); an image
// of a MIME document is taken from the part whose Content-Location matches
// and stored through ReaderHost::StorePicture. Each stored one leaves the
// marker " HLNK%08x " in the text.
//
// Results: 0 success; 2 no buffer or the document cannot be read; 3 the
// text is empty; ReadMime also 1 (not a MIME message) and 4 (no text part).
// ReadMime sets the MHT type code; ReadEml is ReadMime with the e-mail code.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::html {

int ReadHtml(draxil::RetrievalRequest& request, draxil::ReaderHost& host);
int ReadMime(draxil::RetrievalRequest& request, draxil::ReaderHost& host);
int ReadEml(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::html
