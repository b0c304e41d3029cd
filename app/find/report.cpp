/*
 * Renders a FindResult two ways: FormatJson builds the JSON object by hand through small append
 * helpers, and FormatText builds lines for a reader, starting with StatusLine. Both walk the
 * documents, then each document's pages, in the order RunFind stored them.
 */
#include "app/find/report.h"

#include <cstdio>

#include "common/text/text.h"

namespace qelix::find {

namespace {

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  // Works on code points, so every character is re-encoded as UTF-8 rather than copied byte for
  // byte.
  for (char32_t cp : text::Utf8ToUtf32(utf8)) {
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
          out += escaped;
        } else {
          text::AppendUtf8(out, cp);
        }
    }
  }
  out += '"';
}

void AppendKey(std::string& out, const char* key) {
  AppendJsonString(out, key);
  out += ": ";
}

// `"key": value, ` inside an object whose last member follows.
void AppendNumberField(std::string& out, const char* key, int64_t value) {
  AppendKey(out, key);
  out += std::to_string(value) + ", ";
}
void AppendStringField(std::string& out, const char* key, std::string_view utf8) {
  AppendKey(out, key);
  AppendJsonString(out, utf8);
  out += ", ";
}

// Valid UTF-8 without control characters, which a terminal might obey.
std::string Printable(std::string_view s) {
  std::string out;
  // C0 controls, DEL and the C1 range 0x80 to 0x9F each become '?'.
  for (char32_t cp : text::Utf8ToUtf32(s)) text::AppendUtf8(out, cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? U'?' : cp);
  return out;
}

// The snippet with its marks wrapped in `open` and `close`.
std::string MarkedSnippet(const Snippet& snippet, const char* open, const char* close) {
  const std::u32string text = text::Utf8ToUtf32(snippet.text);
  std::string out;
  size_t at = 0;
  for (const Mark& m : snippet.marks) {
    // Marks must come in ascending, non-overlapping order; one that starts before text already
    // written or runs past the end is skipped. Offsets count code points, so text "a bc d" with
    // mark {2,2} gives "a [bc] d".
    if (m.offset < at || m.offset + m.length > text.size()) continue;
    for (; at < m.offset; ++at) text::AppendUtf8(out, text[at]);
    out += open;
    for (; at < m.offset + m.length; ++at) text::AppendUtf8(out, text[at]);
    out += close;
  }
  for (; at < text.size(); ++at) text::AppendUtf8(out, text[at]);
  return out;
}

}  // namespace

std::string FormatJson(const FindResult& r) {
  std::string out = "{";
  AppendStringField(out, "query", r.query);
  AppendKey(out, "databases");
  out += "[";
  for (size_t i = 0; i < r.databases.size(); ++i) {
    if (i) out += ", ";
    AppendJsonString(out, r.databases[i]);
  }
  out += "], ";
  AppendNumberField(out, "found_pages", r.found_pages);
  AppendNumberField(out, "found_documents", r.found_documents);
  AppendNumberField(out, "msec", r.msec);
  AppendKey(out, "documents");
  out += "[";
  for (size_t d = 0; d < r.documents.size(); ++d) {
    const FoundDocument& doc = r.documents[d];
    // Each document opens on its own line indented two spaces and each page four, with a comma
    // before every item but the first.
    out += d ? ",\n  {" : "\n  {";
    AppendNumberField(out, "record", doc.record);
    AppendStringField(out, "database", doc.database);
    AppendStringField(out, "file", doc.file);
    AppendStringField(out, "name", doc.name);
    AppendNumberField(out, "type", doc.type);
    AppendNumberField(out, "weight", doc.weight);
    AppendKey(out, "pages");
    out += "[";
    for (size_t p = 0; p < doc.pages.size(); ++p) {
      const FoundPage& page = doc.pages[p];
      out += p ? ",\n    {" : "\n    {";
      AppendNumberField(out, "page", page.page);
      AppendStringField(out, "snippet", page.snippet.text);
      AppendKey(out, "marks");
      out += "[";
      for (size_t m = 0; m < page.snippet.marks.size(); ++m) {
        if (m) out += ", ";
        out += "[" + std::to_string(page.snippet.marks[m].offset) + ", " +
               std::to_string(page.snippet.marks[m].length) + "]";
      }
      out += "]}";
    }
    out += "]}";
  }
  // With no documents the array closes as "[]"; otherwise the closing bracket gets its own line.
  out += r.documents.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string StatusLine(const FindResult& r) {
  // The choice rests on found_pages, not on how many documents were read.
  if (r.found_pages == 0) return "No documents found  (search time " + std::to_string(r.msec) + " msec)";
  // A count of 1 stays singular: 1 page, 2 pages.
  return "Found " + std::to_string(r.found_pages) + " page" + (r.found_pages > 1 ? "s" : "") +
         " in " + std::to_string(r.found_documents) + " document" +
         (r.found_documents > 1 ? "s" : "") + " (by " + std::to_string(r.msec) + " msec)";
}

std::string FormatText(const FindResult& r, bool highlight) {
  // Terminal escape sequences when highlighting, plain brackets otherwise.
  const char* open = highlight ? "\x1b[1;31m" : "[";
  const char* close = highlight ? "\x1b[0m" : "]";
  std::string out = StatusLine(r) + "\n";
  for (size_t d = 0; d < r.documents.size(); ++d) {
    const FoundDocument& doc = r.documents[d];
    // Documents are numbered from 1; names, paths and database names pass through Printable, while
    // snippets come from MakeSnippet, whose page cleaning has already turned control characters
    // into blanks.
    out += "\n" + std::to_string(d + 1) + ". " + Printable(doc.name) + "\n";
    out += "   " + Printable(doc.file) + "  [" + Printable(doc.database) + " #" +
           std::to_string(doc.record) + ", weight " + std::to_string(doc.weight) + "]\n";
    for (const FoundPage& page : doc.pages) {
      out += "   page " + std::to_string(page.page) + ": " +
             MarkedSnippet(page.snippet, open, close) + "\n";
    }
  }
  return out;
}

}  // namespace qelix::find
