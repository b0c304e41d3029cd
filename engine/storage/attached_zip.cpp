/*
 * Unpacks the first entry of a ZIP archive read through a ZipSource. It hands minizip a table of
 * file functions whose stream is a Cursor over the source, and writing is not supported. The
 * cursor's failed flag records any source read error, which fails the unpack even when minizip
 * reports success.
 */
#include "engine/storage/attached_zip.h"

#include <minizip/unzip.h>

#include <algorithm>

namespace qelix::storage {

namespace {

// minizip's file functions over a ZipSource: the source is the "stream".
struct Cursor {
  ZipSource* source;
  uint64_t position = 0;
  bool failed = false;
};

// The opaque pointer is the cursor, so it becomes the stream and the file name passed to
// unzOpen2_64 is never used.
voidpf ZipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZipRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* c = static_cast<Cursor*>(stream);
  if (c->position >= c->source->size()) return 0;
  // Reads are clamped to what the source still holds, and at the end they answer 0.
  const uint64_t n = std::min<uint64_t>(size, c->source->size() - c->position);
  if (!c->source->ReadAt(c->position, std::span<uint8_t>(static_cast<uint8_t*>(buf), n))) {
    c->failed = true;
    return 0;
  }
  c->position += n;
  return static_cast<uLong>(n);
}

uLong ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZipTell(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->position; }

long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* c = static_cast<Cursor*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = c->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = c->source->size(); break;
    default: return -1;
  }
  // A target past the end is refused; the check is written so base plus offset cannot overflow.
  if (offset > c->source->size() || base > c->source->size() - offset) return -1;
  c->position = base + offset;
  return 0;
}

int ZipClose(voidpf, voidpf) { return 0; }
int ZipError(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->failed ? 1 : 0; }

}  // namespace

bool UnpackFirstEntry(ZipSource& source, std::span<uint8_t> out) {
  Cursor cursor{&source};
  zlib_filefunc64_def functions{ZipOpen, ZipRead, ZipWrite, ZipTell, ZipSeek, ZipClose, ZipError,
                                &cursor};
  unzFile zip = unzOpen2_64("", &functions);
  if (!zip) return false;
  bool ok = false;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
      info.uncompressed_size == out.size() && unzOpenCurrentFile(zip) == UNZ_OK) {
    size_t done = 0;
    bool read_ok = true;
    while (done < out.size()) {
      // Reads in pieces of at most 16 MiB, since the read length is passed as an unsigned.
      const unsigned chunk = static_cast<unsigned>(std::min<size_t>(out.size() - done, 1u << 24));
      const int n = unzReadCurrentFile(zip, out.data() + done, chunk);
      if (n <= 0) {
        read_ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    uint8_t extra = 0;
    // Nothing may follow the stated size; closing checks the CRC of a
    // completely read entry.
    if (read_ok && unzReadCurrentFile(zip, &extra, 1) == 0) ok = unzCloseCurrentFile(zip) == UNZ_OK;
    else (void)unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return ok && !cursor.failed;
}

}  // namespace qelix::storage
