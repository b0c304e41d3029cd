/*
 * Picks how a .doc request is read. The request path is converted to a native UTF-8 path, and a
 * document that is not a readable regular file is read through the host into a TemporaryCopy. The
 * first bytes of the file then choose between the RTF reader, the plain-text reading and the
 * compound-file route. The compound route reads WordDocument, the table stream and, when pictures
 * can be stored, Data before calling ExtractWordText. ReadWordDocument owns the copy, so it is
 * removed when that function returns.
 */
#include "retrieval/word/word_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "common/cfb/cfb.h"
#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/rtf/rtf_reader.h"
#include "retrieval/word/fib.h"
#include "retrieval/word/temporary_copy.h"
#include "retrieval/word/word_document.h"

namespace qelix::word {
namespace {

constexpr size_t kProbeBytes = 12;
constexpr std::string_view kRtfSignature = "{\\rtf";
constexpr std::array<uint8_t, 3> kCompoundSignature = {0xD0, 0xCF, 0x11};

// Request paths are Windows-1251 and may separate with backslashes.
std::string NativePath(std::string path1251) {
  std::replace(path1251.begin(), path1251.end(), '\\', '/');
  return text::Cp1251ToUtf8(path1251);
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  // A path that cannot be read directly, such as an item inside an archive, goes through the host
  // instead.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// The first bytes of the file; fewer when it is shorter or unreadable.
std::string Probe(const std::string& path) {
  std::string head(kProbeBytes, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  // A failed read gives an empty probe, which then falls to the plain-text reading.
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

// The plain-text reading of a .doc that holds plain text.
int ReadAsPlainText(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeText;
  request.autoPages = 1;
  // The whole document is copied into the buffer as its text, and the NUL goes one byte past
  // request.size.
  if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
  request.buffer[request.size] = '\0';
  request.memberCount = 0;
  return 0;
}

std::optional<std::vector<uint8_t>> ReadStream(cfb::CompoundFile& file, std::u16string_view name) {
  cfb::Result<cfb::EntryId> id = file.Find(cfb::kRootId, name);
  if (!id.ok()) return std::nullopt;
  cfb::Result<std::vector<uint8_t>> bytes = cfb::ReadAll(file, *id);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

int ReadCompoundFile(const std::string& path, draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  cfb::Result<std::unique_ptr<cfb::CompoundFile>> file = cfb::CompoundFile::Open(path, cfb::OpenMode::kReadOnly);
  if (!file.ok()) return 2;
  std::optional<std::vector<uint8_t>> wordDocument = ReadStream(**file, u"WordDocument");
  if (!wordDocument) return 2;
  std::optional<Fib> fib = ParseFib(*wordDocument);
  if (!fib) return 2;
  std::optional<std::vector<uint8_t>> table = ReadStream(**file, fib->TableStreamName());
  if (!table) return 2;
  std::optional<std::vector<uint8_t>> data;
  // Data is read only when pictures can be stored, and a missing stream leaves streams.data empty.
  if (host.CanStorePictures()) data = ReadStream(**file, u"Data");

  WordStreams streams{*wordDocument, *table, std::nullopt};
  if (data) streams.data = *data;
  return ExtractWordText(*fib, streams, request, host);
}

int ReadWordDocument(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {

  std::string path = NativePath(std::string(request.path, strnlen(request.path, sizeof request.path)));
  std::unique_ptr<TemporaryCopy> copy;
  if (!IsOrdinaryFile(path)) {
    if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
    // The document bytes in the output buffer are written to the copy. The compound route reads
    // its streams from that copy into vectors before the text overwrites the buffer.
    copy = TemporaryCopy::Write(std::span<const uint8_t>(reinterpret_cast<uint8_t*>(request.buffer), request.size));
    if (!copy) return 2;
    path = copy->path();
  }

  std::string head = Probe(path);
  if (head.starts_with(kRtfSignature)) return rtf::ReadRtf(request, host);
  // Fewer than three probe bytes, or a different start, means the file is not a compound file.
  if (head.size() < kCompoundSignature.size() ||
      std::memcmp(head.data(), kCompoundSignature.data(), kCompoundSignature.size()) != 0)
    return ReadAsPlainText(request, host);
  return ReadCompoundFile(path, request, host);
}

}  // namespace

int ReadWord(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeWord;
  request.autoPages = 1;
  // typeCode is set before this check, so even a rejected request reports the Word type.
  if (request.buffer == nullptr) return 2;
  try {
    return ReadWordDocument(request, host);
  } catch (...) {  // out of memory for the streams
    // The buffer is known to be non-null here, and any partial text is dropped.
    request.buffer[0] = '\0';
    return 2;
  }
}

}  // namespace qelix::word
