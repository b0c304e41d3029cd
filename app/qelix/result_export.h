// Export of the current search result: the found pages written to a text
// or HTML file, or the found documents copied into a folder. Both walk the
// found pages in page order from page 1 (page 0 holds the first record's
// members) and report their progress as (done, total).
//
// In HTML every text taken from the database or a document is escaped,
// so that a document cannot put markup into the export; the mark words in
// page texts are set in bold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qelix::draxil {
class Binding;
}
namespace qelix::engine {
class Client;
}

namespace qelix::app {

class DocTypes;
class Session;

using ExportProgress = std::function<void(uint32_t done, uint32_t total)>;

// HTML when the path is longer than 4 characters and ends, in any case,
// with ".htm" or ".html".
bool IsHtmlPath(std::string_view path);

// `text` with &, < and > escaped and every whole-word occurrence of a
// mark word (compared lower-cased) between "<b>" and "</b>". Word
// characters: A-Z, a-z, 0-9 and the Cyrillic letters.
std::string MarkedHtml(std::string_view text, std::string_view mark_words);

// Writes the found pages of the session's result to `path`; false when
// nothing was found or the file cannot be made.
bool ExportPagesToFile(Session& session, const DocTypes& types, const std::string& path,
                       const ExportProgress& progress);

// Copies every found document into `folder` (made when missing) under
// its file name: a file as it is, a document stored in a database as the
// engine keeps it, a document inside an archive or a mail store as the
// retrieval library reads it. False when nothing was found.
bool ExportDocumentsToFolder(Session& session, const std::string& folder, const ExportProgress& progress);

// Writes the bytes of the document `path` names to `target`, as
// ExportDocumentsToFolder does for each; `library` is loaded on first need.
// A stored document ("kvr:/DATABASE/NAME") is fetched through `client`.
bool CopyDocument(engine::Client* client, const std::string& path, const std::filesystem::path& target,
                  std::unique_ptr<draxil::Binding>* library);

}  // namespace qelix::app
