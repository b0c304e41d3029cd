/*
 * Opens a reader's document as a compound file. When the request path names a readable regular
 * file, the file on disk is used. Otherwise the document's bytes are read from the host into a
 * buffer held by the object, next to the compound file opened over it. ReadStream finds a stream
 * in the root storage and reads it whole.
 */
#include "retrieval/office/compound_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/text/text.h"

namespace qelix::office {
namespace {

// Request paths are Windows-1251 and may separate with backslashes.
std::string NativePath(const draxil::RetrievalRequest& request) {
  // strnlen stops at the end of the fixed array when the path field holds no NUL.
  std::string path(request.path, strnlen(request.path, sizeof request.path));
  std::replace(path.begin(), path.end(), '\\', '/');
  return text::Cp1251ToUtf8(path);
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  // An empty path, a directory, a device or an unreadable file makes Open fall back to reading
  // from memory.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::unique_ptr<CompoundDocument> CompoundDocument::Open(const draxil::RetrievalRequest& request,
                                                         draxil::ReaderHost& host) {
  std::unique_ptr<CompoundDocument> document(new CompoundDocument);
  const std::string path = NativePath(request);
  if (IsOrdinaryFile(path)) {
    cfb::Result<std::unique_ptr<cfb::CompoundFile>> file = cfb::CompoundFile::Open(path, cfb::OpenMode::kReadOnly);
    // Once the path names a readable file, a parse failure is final; memory is not tried.
    if (!file.ok()) return nullptr;
    document->file_ = std::move(*file);
    return document;
  }
  document->bytes_.resize(size_t{request.size} + 1);  // never a null buffer, even for an empty item
  if (!host.ReadDocument(document->bytes_.data(), request.size)) return nullptr;
  // Only the first request.size bytes are parsed, not the extra byte.
  cfb::Result<std::unique_ptr<cfb::CompoundFile>> file =
      cfb::CompoundFile::OpenMemory(std::span<const uint8_t>(document->bytes_).first(request.size));
  if (!file.ok()) return nullptr;
  document->file_ = std::move(*file);
  return document;
}

std::optional<std::vector<uint8_t>> CompoundDocument::ReadStream(std::u16string_view name) {
  cfb::Result<cfb::EntryId> id = file_->Find(cfb::kRootId, name);
  if (!id.ok()) return std::nullopt;
  cfb::Result<std::vector<uint8_t>> bytes = cfb::ReadAll(*file_, *id);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

char ToCp1251(char16_t unit) {
  if (unit == 0) return ' ';
  int byte = text::UnicodeToByte(text::CodePage::kCp1251, unit);
  // A negative result from UnicodeToByte means Windows-1251 has no byte for the unit.
  return byte < 0 ? '?' : static_cast<char>(byte);
}

}  // namespace qelix::office
