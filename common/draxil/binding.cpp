/*
 * Loads the retrieval library with dlopen and binds its exports by name to the Binding's function
 * pointers, producing a message to show when that fails. LoadInstalled reads the folder from a
 * stored setting and passes it to Load.
 */
#include "common/draxil/binding.h"

#include <dlfcn.h>

#include <cstdio>

#include "common/registry/registry.h"

namespace qelix::draxil {
namespace {

template <typename F>
bool Bind(void* handle, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  return *function != nullptr;
}

}  // namespace

Binding::~Binding() {
  if (handle_) dlclose(handle_);
}

bool Binding::Load(const std::string& folder, std::string* error) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "libdraxil.so";
  // RTLD_NOW resolves all symbols at once, so missing dependencies fail here rather than at a
  // later call. With an empty folder, the bare file name is searched on the library path.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  bool bound = handle_ != nullptr;
  if (bound) {
    // `&=` does not short-circuit, so every export is looked up even after one is missing.
    bound &= Bind(handle_, "GetCapabilities", &GetCapabilities);
    bound &= Bind(handle_, "RetrieveText", &RetrieveText);
    bound &= Bind(handle_, "GetDocTypes", &GetDocTypes);
    bound &= Bind(handle_, "ReadFileToBufferAdv", &ReadFileToBufferAdv);
    bound &= Bind(handle_, "FindCloseAdv", &FindCloseAdv);
    bound &= Bind(handle_, "FindNextFileAdv", &FindNextFileAdv);
    bound &= Bind(handle_, "FindFirstFileAdv", &FindFirstFileAdv);
    bound &= Bind(handle_, "ReadFileToBufferFromFF", &ReadFileToBufferFromFF);
    bound &= Bind(handle_, "OpenFileInEditor", &OpenFileInEditor);
    bound &= Bind(handle_, "GlobalAlloc", &GlobalAlloc);
    bound &= Bind(handle_, "GlobalFree", &GlobalFree);
  }
  // If binding fails after dlopen succeeded, handle_ keeps the handle until the destructor closes
  // it.
  if (bound) return true;
  char message[700];
  std::snprintf(message, sizeof message, "Error loading library %s. Please, reinstall program.",
                path.c_str());
  if (error) *error = message;
  return false;
}

bool Binding::LoadInstalled(std::string* error) {
  const auto folder =
      registry::GetString(registry::Hive::kCurrentUser, "Software\\KVRmachine\\Settings", "Path");
  // A missing setting gives an empty folder.
  return Load(folder.value_or(""), error);
}

}  // namespace qelix::draxil
