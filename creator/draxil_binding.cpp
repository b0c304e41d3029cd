/*
 * Opens libdraxil.so from a given folder with dlopen and binds its exports by name into the
 * header's function-pointer members; the destructor closes the handle.
 */
#include "creator/draxil_binding.h"

#include <dlfcn.h>

#include <cstdio>

namespace qelix::creator {
namespace {

// dlsym answers null for an absent name, which leaves that member null.
template <typename F>
void Bind(void* handle, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
}

}  // namespace

DraxilBinding::~DraxilBinding() {
  if (handle_) dlclose(handle_);
}

bool DraxilBinding::Load(const std::string& folder, std::string* error) {
  std::string path = folder;
  // "/opt/q" becomes "/opt/q/libdraxil.so". An empty folder gives a bare name, which dlopen looks
  // up on the library search path.
  if (!path.empty() && path.back() != '/') path += '/';
  path += "libdraxil.so";
  // RTLD_NOW resolves every symbol while loading, so unresolved ones fail here rather than at a
  // later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) {
    Bind(handle_, "GetCapabilities", &GetCapabilities);
    Bind(handle_, "RetrieveText", &RetrieveText);
    Bind(handle_, "GetDocTypes", &GetDocTypes);
    Bind(handle_, "ReadFileToBufferAdv", &ReadFileToBufferAdv);
    Bind(handle_, "FindCloseAdv", &FindCloseAdv);
    Bind(handle_, "FindNextFileAdv", &FindNextFileAdv);
    Bind(handle_, "FindFirstFileAdv", &FindFirstFileAdv);
    Bind(handle_, "ReadFileToBufferFromFF", &ReadFileToBufferFromFF);
    Bind(handle_, "GlobalFree", &GlobalFree);
  }
  // The walk cannot go on without the enumeration exports either.
  if (handle_ && GetCapabilities && RetrieveText && GetDocTypes && ReadFileToBufferFromFF &&
      FindFirstFileAdv && FindNextFileAdv && FindCloseAdv && GlobalFree) {
    return true;
  }
  // snprintf truncates the message to fit the 700-byte buffer.
  char message[700];
  std::snprintf(message, sizeof message, "Error loading library %s. Please, reinstall program.",
                path.c_str());
  if (error) *error = message;
  return false;
}

}  // namespace qelix::creator
