// The exported functions. Each one is a thin shell that keeps exceptions
// inside the library and turns them into the documented failure result.
#include "retrieval/api/exports.h"

#include <cstdlib>
#include <cstring>

#include "common/desktop/desktop.h"
#include "retrieval/api/find_handle_host.h"
#include "retrieval/api/find_table.h"
#include "retrieval/api/read_file.h"
#include "retrieval/api/resources.h"
#include "retrieval/api/retrieve.h"

using namespace qelix::draxil;

extern "C" {

// The host refers to the request and lives only for this call. Any exception is reported as 1,
// like other failures.
int RetrieveText(RetrievalRequest* request, uint32_t flags) {
  if (request == nullptr) return 1;
  try {
    FindHandleReaderHost host(*request);
    return RetrieveDocument(*request, flags, host);
  } catch (...) {
    return 1;
  }
}

int GetCapabilities(const char** extensions) {
  if (extensions != nullptr) *extensions = kCapabilities;
  return kCapabilitiesResult;
}

// The block is always kDocTypesBlockBytes long. Only the codes' bytes are copied, so the rest
// stays zero from GlobalAlloc. If the allocation fails, *codes is null but the count is still
// returned.
int GetDocTypes(uint32_t** codes, int* stringId, int* bitmapId) {
  std::span<const uint32_t> types = DocTypeCodes();
  if (codes != nullptr) {
    *codes = static_cast<uint32_t*>(GlobalAlloc(0, kDocTypesBlockBytes));
    if (*codes != nullptr) std::memcpy(*codes, types.data(), types.size_bytes());
  }
  if (stringId != nullptr) *stringId = kTypeListStringId;
  if (bitmapId != nullptr) *bitmapId = kIconStripBitmapId;
  return static_cast<int>(types.size());
}

// The enumeration enters the table before its first Next so that a handle exists to return. If
// Next finds nothing or throws, the slot just appended is removed again. It is the last slot, so
// no other handle shifts. An empty folder therefore gives 0.
int FindFirstFileAdv(const char* searchPath, FindItem* item, qelix::IKVRFlat* engine,
                     uint32_t connectionId) {
  if (searchPath == nullptr || item == nullptr) return 0;
  int handle = 0;
  try {
    std::unique_ptr<Enumeration> enumeration = OpenEnumeration(searchPath, engine, connectionId);
    if (!enumeration) return 0;
    handle = find_table::Add(std::move(enumeration));
    if (find_table::Find(handle)->Next(item)) return handle;
  } catch (...) {
  }
  if (handle != 0) find_table::Remove(handle);
  return 0;
}

// An unknown handle or a null item gives 0 without touching any enumeration.
int FindNextFileAdv(int handle, FindItem* item) {
  Enumeration* enumeration = find_table::Find(handle);
  if (enumeration == nullptr || item == nullptr) return 0;
  try {
    return enumeration->Next(item) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int FindCloseAdv(int handle) { return find_table::Remove(handle) ? 1 : 0; }

int ReadFileToBufferAdv(const char* path, void* buffer, uint32_t* length) {
  try {
    return ReadItemByPath(path, buffer, length);
  } catch (...) {
    return 0;
  }
}

// Reads the item made current by the latest FindFirstFileAdv or FindNextFileAdv on this handle.
int ReadFileToBufferFromFF(int handle, void* buffer, uint32_t capacity) {
  Enumeration* enumeration = find_table::Find(handle);
  if (enumeration == nullptr || buffer == nullptr) return 0;
  try {
    return enumeration->ReadCurrent(static_cast<uint8_t*>(buffer), capacity) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Any exception is swallowed, and 1 is returned whether or not the item opened.
int OpenFileInEditor(const char* path) {
  try {
    OpenItem(path, qelix::desktop::OpenWithXdgOpen);
  } catch (...) {
  }
  return 1;
}

// A request for zero bytes asks calloc for one byte rather than zero; the flags are ignored.
void* GlobalAlloc(uint32_t /*flags*/, size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }

void* GlobalFree(void* block) {
  std::free(block);
  return nullptr;
}

// Returns the length after cutting to capacity, not the full string length. An id with empty text
// gives 0.
int DraxilLoadString(int id, char* buffer, int capacity) {
  std::string text = LoadString(id);
  if (text.empty() || buffer == nullptr || capacity <= 0) return 0;
  CopyField(buffer, static_cast<size_t>(capacity), text);
  return static_cast<int>(std::strlen(buffer));
}

// Only the icon strip is known. The caller receives pointers into the strip's own pixel data, not
// a copy.
int DraxilLoadBitmap(int id, const uint8_t** pixels, int* width, int* height) {
  if (id != kIconStripBitmapId || pixels == nullptr || width == nullptr || height == nullptr)
    return 0;
  const IconStrip& strip = TypeIcons();
  *pixels = strip.rgba.data();
  *width = strip.width;
  *height = strip.height;
  return 1;
}

}  // extern "C"
