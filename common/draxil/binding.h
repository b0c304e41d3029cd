// Binding: the retrieval library loaded at run time from the program
// folder, with its exports bound by name.
#pragma once

#include <string>

#include "retrieval/api/exports.h"

namespace qelix::draxil {

class Binding {
 public:
  Binding() = default;
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  ~Binding();

  // Loads FOLDER/libdraxil.so and binds every export. False when the
  // library is missing or lacks one of them; `error` then holds the
  // message to show.
  bool Load(const std::string& folder, std::string* error);
  // Load() from the program folder the installation wrote
  // (HKEY_CURRENT_USER "Software\KVRmachine\Settings" value "Path").
  bool LoadInstalled(std::string* error);

  GetCapabilitiesFn GetCapabilities = nullptr;
  RetrieveTextFn RetrieveText = nullptr;
  GetDocTypesFn GetDocTypes = nullptr;
  ReadFileToBufferAdvFn ReadFileToBufferAdv = nullptr;
  FindCloseAdvFn FindCloseAdv = nullptr;
  FindNextFileAdvFn FindNextFileAdv = nullptr;
  FindFirstFileAdvFn FindFirstFileAdv = nullptr;
  ReadFileToBufferFromFFFn ReadFileToBufferFromFF = nullptr;
  OpenFileInEditorFn OpenFileInEditor = nullptr;
  GlobalAllocFn GlobalAlloc = nullptr;
  GlobalFreeFn GlobalFree = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace qelix::draxil
