// Reading a whole item by path (ReadFileToBufferAdv) and the desktop
// "open" of an item (OpenFileInEditor).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qelix::draxil {

inline constexpr std::string_view kMailPlaceholder = "This is the mail file!\n";

// With `buffer` null or *length below the item's size only stores the
// size; otherwise reads the item and stores the count read. 1 on success,
// 0 when the item cannot be found or read.
int ReadItemByPath(const char* path, void* buffer, uint32_t* length);

// Starts the desktop's default program on a native path.
using DesktopOpener = std::function<void(const std::string& nativePath)>;

// Opens an ordinary file where it is; any other item is first copied as
// NAME[Copy].EXT into the KVRTM folder of the user's private temporary
// folder. The copy's native path, or the file's, goes to `open`.
void OpenItem(const char* path, const DesktopOpener& open);

}  // namespace qelix::draxil
