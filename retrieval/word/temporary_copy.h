// A private temporary copy of a document that is not an ordinary file (a
// member of an archive, a mail message, a file stored in a database), for
// readers that open documents by name. The copy is "__temp.doc" in a folder
// of its own under $TMPDIR (or /tmp), readable by the user only; destroying
// the object removes both.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qelix::word {

class TemporaryCopy {
 public:
  // nullptr when the folder or the file cannot be written.
  static std::unique_ptr<TemporaryCopy> Write(std::span<const uint8_t> bytes);
  ~TemporaryCopy();
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  TemporaryCopy(std::string folder, std::string path) : folder_(std::move(folder)), path_(std::move(path)) {}
  std::string folder_;
  std::string path_;
};

}  // namespace qelix::word
