// Document types from the retrieval library: the type codes, their names
// and their 20 x 20 icons, read once at start (the library is loaded from
// the program folder of the settings and unloaded again).
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace qelix::app {

struct DocType {
  uint32_t code = 0;
  QString name;
  QIcon icon;
  QString line;  // the library's whole type line: "name|*.ext,*.ext|"
};

class DocTypes {
 public:
  // Loads FOLDER/libdraxil.so; false when it is missing or has no
  // GetDocTypes (*library then names the file for the message).
  bool Load(const std::string& folder, std::string* library);
  const std::vector<DocType>& types() const { return types_; }
  std::vector<uint32_t> codes() const;
  // The type of `code`; null when unknown.
  const DocType* Find(uint32_t code) const;
  // The icon of `code`, or the default icon.
  QIcon IconOf(uint32_t code) const;

 private:
  std::vector<DocType> types_;
};

// The program folder: "Path" of the user settings, else the folder of this program.
std::string ProgramFolder();

}  // namespace qelix::app
