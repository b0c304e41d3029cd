// The reader dispatch table. One line per extension family, tried in this
// order; an extension without a line answers "unknown extension".
//
// To plug in a reader: include its header here, add its line below, and
// add its library to DRAXIL_READER_LIBS in retrieval/api/CMakeLists.txt.
#include "retrieval/api/reader_table.h"

#include "common/text/text.h"
#include "retrieval/api/text_reader.h"
#include "retrieval/djvu/djvu_reader.h"
#include "retrieval/html/html_reader.h"
#include "retrieval/office/office_reader.h"
#include "retrieval/pdf/pdf_reader.h"
#include "retrieval/rtf/rtf_reader.h"
#include "retrieval/word/word_reader.h"

namespace qelix::draxil {
namespace {

constexpr ReaderEntry kReaders[] = {
    {"pdf", pdf::ReadPdf, true},
    {"txt", ReadPlainText, true},
    {"htm html shtml", html::ReadHtml, true},
    {"rtf", rtf::ReadRtf, true},
    {"doc", word::ReadWord, true},
    {"xls", office::ReadSpreadsheet, true},
    {"ppt", office::ReadPresentation, true},
    {"mht", html::ReadMime, true},
    {"eml", html::ReadEml, true},
    {"djvu djv", djvu::ReadDjvu, false},
};

bool ListHas(std::string_view list, std::string_view extension) {
  while (!list.empty()) {
    size_t end = list.find(' ');
    if (text::EqualsIgnoreCase1251(list.substr(0, end), extension)) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

const ReaderEntry* FindReader(std::string_view extension) {
  if (extension.empty()) return nullptr;
  for (const ReaderEntry& entry : kReaders)
    if (ListHas(entry.extensions, extension)) return &entry;
  return nullptr;
}

}  // namespace qelix::draxil
