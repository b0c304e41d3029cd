// The known-file set of an update: every file a database already holds,
// either as a document record or as a stored file, so that an update only
// takes the files the database does not know yet.
//
// Record names are a FileName with its alias expanded by the database's
// "Pn" value ("/home/docs/a.txt"), or a document below the database's own
// stored files ("kvr:/NAME/home/docs/a.txt"); both reduce to the full path
// with "/" separators, no repeated separators and no "kvr:/NAME" prefix.
// Stored files are known by the path the storage lists, whose components
// are the storage's element names (long names cut, ':' as '$'), so a path
// the walk meets is compared in that form too. Keys are compared byte for
// byte (Windows-1251).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qelix::creator {

std::string KnownFileKey(std::string_view path);
// The key of a path as the storage would name it.
std::string StoredFileKey(std::string_view path);

class KnownFiles {
 public:
  void AddRecordName(std::string_view path) { names_.insert(KnownFileKey(path)); }
  // `path` as listed by the storage: element names joined by separators.
  void AddStoredFile(std::string_view path) { stored_.insert(KnownFileKey(path)); }
  bool Contains(std::string_view path) const {
    return names_.count(KnownFileKey(path)) != 0 || stored_.count(StoredFileKey(path)) != 0;
  }
  bool empty() const { return names_.empty() && stored_.empty(); }

 private:
  std::set<std::string> names_;
  std::set<std::string> stored_;
};

}  // namespace qelix::creator
