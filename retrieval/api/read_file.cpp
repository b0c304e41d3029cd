/*
 * Reads an item named by a path into a caller buffer, and opens items with the desktop program.
 * ReadItemByPath sends a path to one of three sources: a member of a ZIP archive, a mail item, or
 * an ordinary file. Each source follows the same two-pass contract. A null or too small buffer
 * only receives the size, and a second call with a buffer of that size receives the bytes.
 * OpenItem uses that contract to copy any item that is not a regular file into a private temporary
 * folder before handing the copy to the opener.
 */
#include "retrieval/api/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/desktop/desktop.h"
#include "retrieval/api/exports.h"
#include "retrieval/api/file_io.h"
#include "retrieval/api/paths.h"
#include "retrieval/api/resources.h"
#include "retrieval/api/zip_archive.h"
#include "retrieval/mail/mail_enumeration.h"

namespace qelix::draxil {
namespace {

// Opens the archive afresh on every call. A missing archive or entry yields 0 and leaves *length
// untouched. Sizes above UINT32_MAX are refused because they cannot be reported through the 32-bit
// length.
int ReadZipEntry(const std::string& archivePath, const std::string& entryName, void* buffer,
                 uint32_t* length) {
  std::unique_ptr<ZipArchive> archive = ZipArchive::Open(ToNativePath(archivePath));
  int index = archive ? archive->FindEntry(entryName) : -1;
  if (index < 0) return 0;
  uint64_t size = archive->entries()[index].size;
  if (size > UINT32_MAX) return 0;
  if (buffer == nullptr || *length < size) {
    *length = static_cast<uint32_t>(size);
    return 1;
  }
  if (!archive->Extract(static_cast<size_t>(index), static_cast<uint8_t*>(buffer), *length))
    return 0;
  *length = static_cast<uint32_t>(size);
  return 1;
}

// Applies the same contract to text already in memory: the copy happens only when the buffer can
// hold the whole text, but the size is stored either way.
int CopyText(const std::string& text, void* buffer, uint32_t* length) {
  if (text.size() > UINT32_MAX) return 0;
  if (buffer != nullptr && *length >= text.size()) std::memcpy(buffer, text.data(), text.size());
  *length = static_cast<uint32_t>(text.size());
  return 1;
}

// The stored length is the count ReadFilePrefix actually read, which can be below a size probed
// earlier. As the tests show, folders, named pipes and missing paths fail at RegularFileSize and
// return 0.
int ReadOrdinaryFile(const std::string& nativePath, void* buffer, uint32_t* length) {
  uint64_t size = 0;
  if (!RegularFileSize(nativePath, &size) || size > UINT32_MAX) return 0;
  if (buffer == nullptr || *length < size) {
    *length = static_cast<uint32_t>(size);
    return 1;
  }
  size_t got = 0;
  if (!ReadFilePrefix(nativePath, static_cast<uint8_t*>(buffer), *length, &got)) return 0;
  *length = static_cast<uint32_t>(got);
  return 1;
}

// "report.doc" -> "report[Copy].doc"; "README" -> "README[Copy]".
std::string CopyName(std::string_view name) {
  std::string suffix = LoadString(kCopySuffixStringId);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

// Creates or truncates the file with owner-only permissions, and O_NOFOLLOW makes the open fail
// when the last component is a symbolic link. Short writes are continued and EINTR is retried,
// while any other error or a zero write stops the loop. The result is true only when every byte
// was written and close succeeded.
bool WriteNewFile(const std::string& nativePath, const std::vector<uint8_t>& bytes) {
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

}  // namespace

int ReadItemByPath(const char* path, void* buffer, uint32_t* length) {
  if (path == nullptr || length == nullptr) return 0;
  std::string_view p(path);
  std::string archive, entry;
  // Archive paths are checked first, so a path that passes through an archive is always read from
  // the archive, never as a mail item or a plain file.
  if (SplitZipPath(p, &archive, &entry)) return ReadZipEntry(archive, entry, buffer, length);
  if (IsMailPath(p)) {
    // A letter that the store still holds is read; any other mail path
    // gets the placeholder.
    std::string letter;
    if (mail::ReadMailItem(p, &letter)) return CopyText(letter, buffer, length);
    // A mail item without a stored letter copies as much of the placeholder as *length allows, yet
    // reports the placeholder's full size and returns 0.
    if (buffer != nullptr)
      std::memcpy(buffer, kMailPlaceholder.data(), std::min<size_t>(*length, kMailPlaceholder.size()));
    *length = static_cast<uint32_t>(kMailPlaceholder.size());
    return 0;
  }
  return ReadOrdinaryFile(ToNativePath(p), buffer, length);
}

void OpenItem(const char* path, const DesktopOpener& open) {
  if (path == nullptr) return;
  std::string native = ToNativePath(path);
  struct stat st;
  // A regular file is handed to the opener where it is, without a copy.
  if (stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    open(native);
    return;
  }
  uint32_t size = 0;
  // Uses the size probe first, then reads into a buffer of exactly that size.
  if (ReadItemByPath(path, nullptr, &size) != 1) return;
  std::vector<uint8_t> bytes(size);
  if (ReadItemByPath(path, bytes.data(), &size) != 1) return;
  // Keeps only the count the second read reported when it is smaller than the probed size.
  bytes.resize(std::min<size_t>(size, bytes.size()));
  std::string folder = desktop::PrivateTempFolder();
  // Opens nothing when no private temporary folder is available or the KVRTM subfolder cannot be
  // made.
  if (folder.empty() || !desktop::MakePrivateFolder(folder + "/KVRTM")) return;
  std::string_view name(path);
  // Only the last path component, as found by NameStart, names the copy.
  name.remove_prefix(NameStart(name));
  std::string copy = folder + "/KVRTM/" + ToNativePath(CopyName(name));
  if (WriteNewFile(copy, bytes)) open(copy);
}

}  // namespace qelix::draxil
