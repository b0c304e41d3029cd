/*
 * Serves the library's constant data: the document type codes, the file-type list and the strings
 * looked up by id. The mail header texts come from the mail module.
 */
#include "retrieval/api/resources.h"

#include "common/draxil/doc_types.h"
#include "retrieval/api/exports.h"
#include "retrieval/mail/mail_texts.h"

namespace qelix::draxil {
namespace {

// This order fixes both the sequence callers count and the left-to-right order of the icons in
// TypeIcons().
constexpr uint32_t kDocTypeCodes[] = {kTypeText, kTypeRtf,        kTypeWord, kTypeHtml, kTypePdf,
                                      kTypeZip,  kTypeDjvu,       kTypePowerPoint, kTypeMht,
                                      kTypeEml};

// Each line holds a label, a bar, comma-separated wildcard patterns and a closing bar.
constexpr const char* kTypeList =
    "Text documents (TXT)|*.txt|\n"
    "Rich Text (RTF)|*.rtf|\n"
    "Microsoft Word Documents|*.doc|\n"
    "HTML documents|*.html,*.htm|\n"
    "PDF Documents|*.pdf|\n"
    "Zip Archives|*.zip|\n"
    "DjVu documents|*.djvu,*.djv|\n"
    "PowerPoint presentations|*.ppt|\n"
    "Web-archives MHT|*.mht|\n"
    "Mail files EML|*.eml|\n"
    "Excel files XLS|*.xls|\n";

}  // namespace

std::span<const uint32_t> DocTypeCodes() { return kDocTypeCodes; }

std::string LoadString(int id) {
  switch (id) {
    case kTypeListStringId: return kTypeList;
    case kCopySuffixStringId: return "[Copy]";
    case kReceivedLetterStringId: return mail::kReceivedHeaderBlock;
    case kReceivedMailStringId: return mail::kReceivedLine;
    case kSentMailStringId: return mail::kSentLine;
    case kSentLetterStringId: return mail::kSentHeaderBlock;
  }
  // Ids without a case above end here with an empty string.
  return {};
}

}  // namespace qelix::draxil
