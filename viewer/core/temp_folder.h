// TempFolder: where a viewer process keeps the documents it fetched.
//
// The folder is "vistrel-PID" inside the user's private temporary folder
// (common/desktop), mode 0700, made on first use and removed with
// everything in it when the object goes (the viewer's lives as long as
// the process).
// Folders of viewers that are no longer running are removed when a new
// one is made. Files are created 0600 under fresh names "KVR" + six
// random characters + the extension, with O_EXCL, so a name can never be
// one somebody else put there.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qelix::viewer {

class TempFolder {
 public:
  // `base`: the folder to make ours in; empty means the private temporary
  // folder of the user.
  explicit TempFolder(std::string base = "");
  ~TempFolder();  // removes the folder
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, made when missing; empty when it cannot be made.
  const std::string& Path();
  // A new file with `bytes` and the extension `extension` (".pdf"); its
  // path, or empty on failure.
  std::string WriteNew(std::string_view extension, std::span<const uint8_t> bytes);
  // A new empty folder inside; its path, or empty.
  std::string MakeFolder();
  // Deletes what earlier documents left: every "KVR*" file and folder.
  void DeleteOld();
  // Removes the folder and everything in it.
  void Remove();

 private:
  std::string base_;
  std::string path_;
};

}  // namespace qelix::viewer
