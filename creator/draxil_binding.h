// DraxilBinding: the retrieval library loaded at run time from the program
// folder, with the exports the creator calls bound by name.
#pragma once

#include <string>

#include "retrieval/api/exports.h"

namespace qelix::creator {

class DraxilBinding {
 public:
  DraxilBinding() = default;
  DraxilBinding(const DraxilBinding&) = delete;
  DraxilBinding& operator=(const DraxilBinding&) = delete;
  ~DraxilBinding();

  // Loads FOLDER/libdraxil.so. False when the library is missing or lacks
  // GetCapabilities, RetrieveText, GetDocTypes or ReadFileToBufferFromFF;
  // `error` then holds the message to show.
  bool Load(const std::string& folder, std::string* error);

  draxil::GetCapabilitiesFn GetCapabilities = nullptr;
  draxil::RetrieveTextFn RetrieveText = nullptr;
  draxil::GetDocTypesFn GetDocTypes = nullptr;
  draxil::ReadFileToBufferAdvFn ReadFileToBufferAdv = nullptr;
  draxil::FindCloseAdvFn FindCloseAdv = nullptr;
  draxil::FindNextFileAdvFn FindNextFileAdv = nullptr;
  draxil::FindFirstFileAdvFn FindFirstFileAdv = nullptr;
  draxil::ReadFileToBufferFromFFFn ReadFileToBufferFromFF = nullptr;
  draxil::GlobalFreeFn GlobalFree = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace qelix::creator
