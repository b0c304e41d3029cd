/*
 * Builds a companion path by swapping the file name's extension; when the only dot is in a folder,
 * as in /d.x/base, the result is /d.x/base.dbp.
 */
#include "engine/storage/page_format.h"

namespace qelix::storage {

std::string CompanionPath(std::string_view main_path, std::string_view ext) {
  size_t name_start = main_path.find_last_of("/\\");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = main_path.rfind('.');
  std::string path(main_path);
  if (dot != std::string_view::npos && dot >= name_start) path.resize(dot);
  path.append(ext);
  return path;
}

}  // namespace qelix::storage
