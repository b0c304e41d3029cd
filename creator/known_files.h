// The known-file set of an update: every file a database already holds,
// either as a document record or as a stored file, so that an update only
// takes the files the database does not know yet.
//
// Names meet here in three forms: a record's FileName with its alias
// expanded by the database's "Pn" value ("/home/docs/a.txt"), the path of
// a stored file as the storage lists it ("home/docs/a.txt", stored under
// the file's full path), and a document below the database's own stored
// files ("kvr:/NAME/home/docs/a.txt"). All three, and the paths a source
// walk meets, are reduced to one key: the full path with "/" separators,
// no repeated separators and no "kvr:/NAME" prefix. Keys are compared
// byte for byte (Windows-1251).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qelix::creator {

std::string KnownFileKey(std::string_view path);

class KnownFiles {
 public:
  void Add(std::string_view path) { keys_.insert(KnownFileKey(path)); }
  bool Contains(std::string_view path) const { return keys_.count(KnownFileKey(path)) != 0; }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }

 private:
  std::set<std::string> keys_;
};

}  // namespace qelix::creator
