/*
 * Chooses the enumeration class for a search path and fills the name and size fields of find items
 * for every class.
 */
#include "retrieval/api/enumeration.h"

#include "common/draxil/request.h"
#include "retrieval/api/database_enumeration.h"
#include "retrieval/api/folder_enumeration.h"
#include "retrieval/api/paths.h"
#include "retrieval/api/zip_archive.h"
#include "retrieval/mail/mail_enumeration.h"

namespace qelix::draxil {

void SetItemName(FindItem* item, std::string_view name) {
  CopyField(item->name, sizeof item->name, name);
}

// Splits the 64-bit size into halves; 0x140000000 (5 GiB) gives sizeHigh 1 and sizeLow 0x40000000.
void SetItemSize(FindItem* item, uint64_t size) {
  item->sizeLow = static_cast<uint32_t>(size);
  item->sizeHigh = static_cast<uint32_t>(size >> 32);
}

std::unique_ptr<Enumeration> OpenEnumeration(std::string_view searchPath, IKVRFlat* engine,
                                             uint32_t connectionId) {
  if (IsDatabasePath(searchPath))
    return OpenDatabaseEnumeration(searchPath, engine, connectionId);
  if (IsMailPath(searchPath)) return mail::OpenMailEnumeration();
  if (EndsWithNoCase(searchPath, ".zip/*.*") || EndsWithNoCase(searchPath, ".zip\\*.*")) {
    std::string archive = ToNativePath(searchPath.substr(0, searchPath.size() - 4));
    // A folder that merely carries the extension is walked as a folder.
    if (std::unique_ptr<Enumeration> zip = OpenZipEnumeration(archive)) return zip;
  }
  return OpenFolderEnumeration(searchPath);
}

}  // namespace qelix::draxil
