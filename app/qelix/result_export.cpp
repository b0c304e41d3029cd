/*
 * Exports the current search result, either as one text or HTML file of the found pages or as
 * copies of the found documents in a folder. Both exporters walk the found pages through
 * WalkFoundPages. Both read members through ReadDocumentOf, which caches by record in the caller's
 * `shown` and `doc`, so the engine is asked only when the record changes. The page exporter fills
 * fixed templates with Fill and, for HTML, escapes every inserted text and bolds mark words
 * through MarkedHtml. The folder exporter passes each document to CopyDocument, sharing one lazily
 * loaded retrieval library across the export.
 */
#include "app/qelix/result_export.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <vector>

#include "app/qelix/doc_types.h"
#include "app/qelix/session.h"
#include "app/qelix/status_text.h"
#include "app/open/document_opening.h"
#include "common/draxil/binding.h"
#include "common/text/text.h"

namespace qelix::app {

namespace {

constexpr size_t kMaxMarkWords = 40096;

constexpr const char* kTextHeader = "Search results by database %s\nRequest: %s\n%s\n================================\n\n";
constexpr const char* kTextBlock = "File: %s\nType: %s\nSize: %d bytes\nModified: %s\n----------------------------------\n";
constexpr const char* kTextPageEnd = "\n----------------------------------\n\n";
constexpr const char* kHtmlHead =
    "<HTML>\n<HEAD>\n"
    "<style type=\"text/css\">\n<!--\nBODY {}\nTD {}\nB {color: #ff0000; }\n--></style>\n";
constexpr const char* kHtmlTitle =
    "<TITLE>Search results by database %s</TITLE>\n</HEAD>\n<BODY>\n<TABLE border='0' width='750' align='center'>\n"
    "<tr><td>\n<H1>Results of search</H1>\nDatabase: %s<br>Request: %s<br>%s</td></tr>\n";
constexpr const char* kHtmlBlock =
    "<tr><td><strong>File:</strong> <a href='%s'>%s</a><br><strong>Type:</strong> %s<br><strong>Size:</strong> "
    "%d bytes<br><strong>Modified:</strong> %s</td></tr>";
constexpr const char* kHtmlPageStart = "<tr><td><hr>\n";
constexpr const char* kHtmlPageEnd = "<hr></td></tr>\n";
constexpr const char* kHtmlEnd = "</TABLE></BODY></HTML>\n";

// `format` with its "%s" and "%d" holes filled in order.
std::string Fill(std::string_view format, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A hole left once the values run out is copied as it stands, and surplus values are dropped.
    // "%.1f" and other conversions are never holes. Values go in verbatim, so HTML callers escape
    // them first.
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
        value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

char32_t Lower(char32_t c) {
  // Only ASCII capitals and 0x410-0x42F move up by 0x20, and 0x401 maps to 0x451; every other code
  // point comes back unchanged.
  if ((c >= 'A' && c <= 'Z') || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c == 0x401) return 0x451;
  return c;
}

bool IsWordChar(char32_t lowered) {
  return (lowered >= 'a' && lowered <= 'z') || (lowered >= '0' && lowered <= '9') ||
         (lowered >= 0x430 && lowered <= 0x44F);
}

// The lower-cased runs of word characters of `text`.
std::vector<std::u32string> Words(std::string_view text, size_t limit) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : text::Utf8ToUtf32(text)) {
    c = Lower(c);
    if (IsWordChar(c)) {
      word += c;
      continue;
    }
    // `limit` caps how many words are kept; later words are still scanned but dropped.
    if (!word.empty() && words.size() < limit) words.push_back(word);
    word.clear();
  }
  if (!word.empty() && words.size() < limit) words.push_back(word);
  return words;
}

// The found pages from page 1 on, each with its record.
template <typename Visit>
void WalkFoundPages(const ResultState& r, Visit visit) {
  // The next page is asked for as int64, so page + 1 cannot wrap at the top of uint32. The walk
  // ends when NextFound has no page or `visit` returns false.
  for (std::optional<uint32_t> page = r.NextFound(1); page; page = r.NextFound(int64_t{*page} + 1)) {
    if (!visit(*page, r.RecordOfPage(*page))) return;
  }
}

// The document's members; a record the engine cannot read leaves the
// previous document's in use.
void ReadDocumentOf(Session& session, int record, int* shown, DocumentInfo* info) {
  // The record is marked as shown before the read, so a record that fails is not read again for
  // its later pages; those pages reuse the previous members.
  if (record == *shown) return;
  *shown = record;
  DocumentInfo read;
  if (session.ReadDocument(record, &read).ok()) *info = std::move(read);
}

bool WriteFile(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The file is closed in every case; success needs both a full write and a clean close.
  return std::fclose(out) == 0 && ok;
}

// The name a document gets in the folder: the last part of its path.
std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // A path ending in a separator, "." or ".." gives an empty name, which the folder exporter
  // skips.
  return name == "." || name == ".." ? std::string() : name;
}

}  // namespace

bool CopyDocument(engine::Client* client, const std::string& path, const std::filesystem::path& target,
                  std::unique_ptr<draxil::Binding>* library) {
  std::error_code ec;
  // First route: an ordinary file on disk is copied with overwrite, replacing an earlier export of
  // the same name.
  if (std::filesystem::is_regular_file(path, ec))
    return std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (IsStoredSource(path)) {
    // "kvr:/DATABASE/NAME": the engine has it; the retrieval library alone
    // cannot reach it.
    const std::string_view stored = std::string_view(path).substr(5);
    const size_t cut = stored.find_first_of("/\\");
    if (!client || cut == std::string_view::npos) return false;
    std::unique_ptr<engine::Connection> database;
    std::vector<uint8_t> bytes;
    // Opens a separate connection to that database through the client; bytes are written only if
    // both engine calls succeed.
    return client->Open(std::string(stored.substr(0, cut)), &database).ok() &&
           database->FetchFileBytes(std::string(stored.substr(cut + 1)), &bytes).ok() &&
           WriteFile(target, bytes);
  }
  // Third route: the retrieval library is loaded from the program folder on first need and kept in
  // *library for later calls.
  if (!*library) {
    *library = std::make_unique<draxil::Binding>();
    std::string error;
    if (!(*library)->Load(ProgramFolder(), &error)) return false;
  }
  if (!(*library)->ReadFileToBufferAdv) return false;
  uint32_t size = 0;
  // The first call, with no buffer, reports only the size; the second fills a buffer of that size,
  // and 1 means success. Only the byte count the second call reports, capped at the buffer, is
  // written.
  if ((*library)->ReadFileToBufferAdv(path.c_str(), nullptr, &size) != 1) return false;
  std::vector<uint8_t> bytes(size);
  uint32_t read = size;
  if ((*library)->ReadFileToBufferAdv(path.c_str(), bytes.data(), &read) != 1) return false;
  return WriteFile(target, std::span<const uint8_t>(bytes).first(std::min<size_t>(read, bytes.size())));
}

bool IsHtmlPath(std::string_view path) {
  // Paths of four characters or fewer, ".htm" itself included, are never HTML.
  if (path.size() <= 4) return false;
  const std::string lowered = text::ToLower1251(path);
  return lowered.ends_with(".htm") || lowered.ends_with(".html");
}

std::string MarkedHtml(std::string_view text, std::string_view mark_words) {
  const std::vector<std::u32string> list = Words(mark_words, kMaxMarkWords);
  const std::set<std::u32string> marks(list.begin(), list.end());
  const std::u32string chars = text::Utf8ToUtf32(text);
  std::string out;
  size_t i = 0;
  while (i < chars.size()) {
    if (!IsWordChar(Lower(chars[i]))) {
      std::string other;
      while (i < chars.size() && !IsWordChar(Lower(chars[i]))) text::AppendUtf8(other, chars[i++]);
      // A run of non-word characters is escaped as one piece; word characters need no escaping.
      out += text::EscapeHtml(other);
      continue;
    }
    // A whole word: word characters bounded by others or the ends.
    size_t end = i;
    std::u32string lowered;
    while (end < chars.size() && IsWordChar(Lower(chars[end]))) lowered += Lower(chars[end++]);
    // Compared lower-cased but written in the text's own case. For example, mark word "Foo" turns
    // "a FOO." into "a <b>FOO</b>.".
    const bool marked = marks.contains(lowered);
    if (marked) out += "<b>";
    for (size_t k = i; k < end; ++k) text::AppendUtf8(out, chars[k]);
    if (marked) out += "</b>";
    i = end;
  }
  return out;
}

bool ExportPagesToFile(Session& session, const DocTypes& types, const std::string& path,
                       const ExportProgress& progress) {
  const ResultState& r = session.result();
  if (!session.open() || r.found_pages == 0) return false;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const bool html = IsHtmlPath(path);
  const std::string database = session.current() >= 0 ? session.catalogue()[session.current()].name : std::string();
  const std::string status =
      SearchStatus(r.found_pages, r.found_documents, session.search_msec(), true).toStdString();
  const std::string& request = session.last_query();
  auto put = [file](const std::string& s) { std::fwrite(s.data(), 1, s.size(), file); };
  if (html) {
    put(kHtmlHead);
    const std::string name = text::EscapeHtml(database);
    put(Fill(kHtmlTitle, {name, name, text::EscapeHtml(request), text::EscapeHtml(status)}));
  } else {
    put(Fill(kTextHeader, {database, request, status}));
  }

  int shown = -1;
  DocumentInfo doc;
  uint32_t done = 0;
  WalkFoundPages(r, [&](uint32_t page, int record) {
    // The document block is written for every found page, so a document with three found pages
    // shows its block three times.
    ReadDocumentOf(session, record, &shown, &doc);
    const DocType* type = types.Find(static_cast<uint32_t>(doc.type));
    const std::string type_name = type ? type->name.toStdString() : std::string();
    const std::string size = std::to_string(static_cast<int32_t>(doc.size));
    if (html) {
      const std::string path = text::EscapeHtml(doc.path);
      put(Fill(kHtmlBlock, {path, path, text::EscapeHtml(type_name), size, text::EscapeHtml(doc.write_time)}));
    } else {
      put(Fill(kTextBlock, {doc.path, type_name, size, doc.write_time}));
    }
    std::string text;
    // A page that cannot be read, or is empty, leaves only its document block.
    if (session.ReadPage(page, &text).ok() && !text.empty()) {
      if (html) {
        put(kHtmlPageStart);
        put(MarkedHtml(text, session.mark_words()));
        put(kHtmlPageEnd);
      } else {
        put(text);
        put(kTextPageEnd);
      }
    }
    // Counted per page against found_pages; for example, the third page of 40 reports (3, 40).
    if (progress) progress(++done, r.found_pages);
    return true;
  });
  if (html) put(kHtmlEnd);
  return std::fclose(file) == 0;
}

bool ExportDocumentsToFolder(Session& session, const std::string& folder, const ExportProgress& progress) {
  const ResultState& r = session.result();
  if (!session.open() || r.found_pages == 0 || folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::unique_ptr<draxil::Binding> library;
  int shown = -1;
  uint32_t done = 0;
  DocumentInfo doc;
  WalkFoundPages(r, [&](uint32_t, int record) {
    // Consecutive pages of one record copy the document once, and progress counts documents
    // against found_documents.
    if (record == shown) return true;
    ReadDocumentOf(session, record, &shown, &doc);
    // Files that cannot be made are skipped.
    if (const std::string name = FileNameOf(doc.path); !name.empty())
      CopyDocument(session.client(), doc.path, std::filesystem::path(folder) / name, &library);
    if (progress) progress(++done, r.found_documents);
    return true;
  });
  // Returns true after the walk, whatever the individual copies did.
  return true;
}

}  // namespace qelix::app
