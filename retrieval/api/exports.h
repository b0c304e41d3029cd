// The plain C interface of libdraxil.so.
//
// Callers load the library at run time and bind these functions by name
// (dlopen + dlsym); the typedefs below give the pointer types. Strings are
// single-byte Windows-1251; paths use '/' (a '\' is accepted as a
// separator too). No export throws; failures are the documented results.
//
// Virtual paths understood besides ordinary files:
//   ARCHIVE.zip/ENTRY          a member of a ZIP archive
//   kvr:/DATABASE/FOLDER/NAME  a file stored inside a database
//   mail:...                   the local mail store
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/draxil/request.h"

namespace qelix::draxil {

// RetrieveText flags.
inline constexpr uint32_t kRepairMixedWords = 0x1000;
inline constexpr uint32_t kJoinHyphenated = 0x2000;
inline constexpr uint32_t kDetectCodePage = 0x4000;

// Find-item attribute bits.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kAttrReparsePoint = 0x400;  // a symbolic link

// 100 ns units since 1601-01-01 UTC, as two 32-bit halves.
struct FileTime {
  uint32_t low;
  uint32_t high;
};

// One enumerated item, in the fixed 320-byte layout of the find record.
struct FindItem {
  uint32_t attributes;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;
  char name[260];
  char shortName[14];
};
static_assert(sizeof(FindItem) == 320);

// Handles of the find-handle table start here; 0 means "no handle".
inline constexpr int kFirstHandle = 4096;

// Resource numbers answered by GetDocTypes and read with DraxilLoadString /
// DraxilLoadBitmap.
inline constexpr int kTypeListStringId = 1;
inline constexpr int kReceivedLetterStringId = 2;
inline constexpr int kCopySuffixStringId = 3;
inline constexpr int kReceivedMailStringId = 4;
inline constexpr int kSentMailStringId = 5;
inline constexpr int kSentLetterStringId = 6;
inline constexpr int kIconStripBitmapId = 101;
inline constexpr int kIconSize = 20;

}  // namespace qelix::draxil

extern "C" {

// Extracts the text of request->path into request->buffer. 0 on success,
// 1 on failure.
int RetrieveText(qelix::draxil::RetrievalRequest* request, uint32_t flags);

// Points *extensions at the constant list of document extensions; returns 9.
int GetCapabilities(const char** extensions);

// *codes receives a zero-filled 400-byte block from GlobalAlloc (free it
// with GlobalFree) holding the type codes; returns their number (10).
int GetDocTypes(uint32_t** codes, int* stringId, int* bitmapId);

// Starts an enumeration; returns a handle (>= 4096) or 0.
int FindFirstFileAdv(const char* searchPath, qelix::draxil::FindItem* item,
                     qelix::IKVRFlat* engine, uint32_t connectionId);
int FindNextFileAdv(int handle, qelix::draxil::FindItem* item);
int FindCloseAdv(int handle);

// Reads a whole item by path. With buffer null or *length too small, only
// stores the item's size in *length. 1 on success, 0 when not found.
int ReadFileToBufferAdv(const char* path, void* buffer, uint32_t* length);

// Reads the current item of an enumeration; 1 when read, else 0.
int ReadFileToBufferFromFF(int handle, void* buffer, uint32_t capacity);

// Opens the item with the desktop's default program; always 1.
int OpenFileInEditor(const char* path);

// The memory-block pair shared by the library and its callers: blocks are
// zero-filled; GlobalFree returns null on success.
void* GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalFree(void* block);

// The library's resources. DraxilLoadString copies string `id` into
// `buffer` (cut to capacity - 1, NUL-terminated) and returns its length,
// 0 when unknown. DraxilLoadBitmap points *pixels at the constant RGBA
// pixels (rows top-down, 4 bytes a pixel) of bitmap `id`; 0 when unknown.
int DraxilLoadString(int id, char* buffer, int capacity);
int DraxilLoadBitmap(int id, const uint8_t** pixels, int* width, int* height);

}  // extern "C"

namespace qelix::draxil {

using RetrieveTextFn = int (*)(RetrievalRequest*, uint32_t);
using GetCapabilitiesFn = int (*)(const char**);
using GetDocTypesFn = int (*)(uint32_t**, int*, int*);
using FindFirstFileAdvFn = int (*)(const char*, FindItem*, IKVRFlat*, uint32_t);
using FindNextFileAdvFn = int (*)(int, FindItem*);
using FindCloseAdvFn = int (*)(int);
using ReadFileToBufferAdvFn = int (*)(const char*, void*, uint32_t*);
using ReadFileToBufferFromFFFn = int (*)(int, void*, uint32_t);
using OpenFileInEditorFn = int (*)(const char*);
using GlobalAllocFn = void* (*)(uint32_t, size_t);
using GlobalFreeFn = void* (*)(void*);

}  // namespace qelix::draxil
