/*
 * Reads the document types from a shared library in the program folder. Load keeps the library
 * open only for the call: it takes the type codes, then the names from a string resource and the
 * icons from one bitmap strip. Everything is copied out before the library closes. Lookups then
 * search the loaded list by code and fall back to a default icon.
 */
#include "app/qelix/doc_types.h"

#include <dlfcn.h>

#include <algorithm>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include "app/qelix/settings.h"
#include "common/registry/registry.h"
#include "retrieval/api/exports.h"

namespace qelix::app {

namespace {

using LoadStringFn = int (*)(int, char*, int);
using LoadBitmapFn = int (*)(int, const uint8_t**, int*, int*);

std::string LibraryPath(const std::string& folder) {
  std::string path = folder;
  // Adds the separator only when it is missing; an empty folder leaves a bare file name, which
  // dlopen looks up on the loader's search path.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "libdraxil.so";
}

// The library, loaded for the life of this object.
class Library {
 public:
  // RTLD_NOW resolves every symbol at load time and RTLD_LOCAL keeps them out of the global
  // namespace; a failed load leaves a null handle.
  explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  template <typename F>
  F Bind(const char* name) const {
    // Null when the library did not load or lacks the symbol.
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

QIcon DefaultIcon() { return QIcon(QStringLiteral(":/qelix/icons/document.svg")); }

}  // namespace

std::string ProgramFolder() {
  // The "Path" setting wins when present and non-empty; otherwise the executable's folder is used.
  if (auto path = registry::GetString(registry::Hive::kCurrentUser, kSettingsKey, "Path"); path && !path->empty())
    return *path;
  return QCoreApplication::applicationDirPath().toStdString();
}

bool DocTypes::Load(const std::string& folder, std::string* library) {
  // The list is cleared and the path set before anything can fail, so a failed load leaves no
  // types but still reports which library it tried.
  types_.clear();
  *library = LibraryPath(folder);
  Library lib(*library);
  auto get_doc_types = lib.Bind<draxil::GetDocTypesFn>("GetDocTypes");
  auto global_free = lib.Bind<draxil::GlobalFreeFn>("GlobalFree");
  auto load_string = lib.Bind<LoadStringFn>("DraxilLoadString");
  auto load_bitmap = lib.Bind<LoadBitmapFn>("DraxilLoadBitmap");
  // Only the type list is required; names, icons and the free function are optional.
  if (!get_doc_types) return false;

  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int count = get_doc_types(&codes, &string_id, &bitmap_id);
  // The block holds 400 bytes: never more than 100 codes.
  const int n = codes ? std::clamp(count, 0, 100) : 0;
  for (int i = 0; i < n; ++i) types_.push_back(DocType{codes[i], QString(), QIcon(), QString()});
  if (codes && global_free) global_free(codes);

  if (load_string) {
    char names[1025] = {};
    load_string(string_id, names, sizeof names);
    const QStringList lines = QString::fromUtf8(names).split('\n');
    // Lines are matched to types by position; a type without a line keeps an empty name.
    for (size_t i = 0; i < types_.size() && static_cast<qsizetype>(i) < lines.size(); ++i) {
      types_[i].line = lines[static_cast<qsizetype>(i)];
      types_[i].name = types_[i].line.section('|', 0, 0);  // "name|filter|"
    }
  }
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  if (load_bitmap && load_bitmap(bitmap_id, &pixels, &width, &height) && pixels && height > 0) {
    // The pixels are the library's constant data: copy them out before it goes.
    const QImage strip = QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888).copy();
    for (size_t i = 0; i < types_.size(); ++i) {
      const int x = static_cast<int>(i) * draxil::kIconSize;
      // Icons sit side by side, kIconSize wide each. A strip three icons wide gives icons only to
      // the first three types, and the rest fall back to the default.
      if (x + draxil::kIconSize > width) break;
      types_[i].icon = QIcon(QPixmap::fromImage(strip.copy(x, 0, draxil::kIconSize, std::min(height, draxil::kIconSize))));
    }
  }
  return true;
}

std::vector<uint32_t> DocTypes::codes() const {
  std::vector<uint32_t> out;
  for (const DocType& t : types_) out.push_back(t.code);
  return out;
}

const DocType* DocTypes::Find(uint32_t code) const {
  for (const DocType& t : types_) {
    // Returns the first type with the code; the pointer stays valid until the next Load.
    if (t.code == code) return &t;
  }
  return nullptr;
}

QIcon DocTypes::IconOf(uint32_t code) const {
  const DocType* t = Find(code);
  // Unknown codes, and types without an icon, get the default document icon.
  return t && !t->icon.isNull() ? t->icon : DefaultIcon();
}

}  // namespace qelix::app
