// A database whose sources are stored in it, made the way a user makes one:
// a private QELIX_HOME and runtime folder, the real programs installed
// there (engine host, creator, retrieval library, vistrel), the sample
// documents written to a folder and `creator create --flags 8` run on it
// through the engine host. The host's document server listens on a free
// loopback port. The fixture keeps a connection to the database open, as
// the search application does, so the server serves its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qelix/engine/client.h"

namespace qelix::viewer::testing {

struct Programs {
  std::string torvaned, creator, install, draxil_folder, vocabulary, vistrel;
};

class StoredDocuments {
 public:
  static constexpr const char* kDatabase = "Viewer";

  // Everything under `root` (made anew).
  StoredDocuments(std::filesystem::path root, Programs programs);
  ~StoredDocuments();  // disconnects, lets the host end, removes `root`

  // Writes the documents, installs, creates the database and connects;
  // false with `error` set when a step fails.
  bool Build(std::string* error);

  uint16_t port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& sources() const { return sources_; }
  engine::Connection& connection() { return *connection_; }
  // The stored "FileName" of the document named `name` (e.g. "book.pdf").
  std::string FileName(const std::string& name) const;
  // The URL the search application gives vistrel for it, at `page`.
  std::string Url(const std::string& name, int page = 0) const;

  // Writes further documents into the sources folder before the database
  // is made (benchmarks add large ones); false stops Build.
  std::function<bool(const std::filesystem::path& folder)> more_documents;

  // Pages of the sample documents.
  static constexpr int kPdfPages = 5;
  static constexpr int kDjvuPages = 4;

 private:
  bool WriteDocuments(std::string* error);

  std::filesystem::path root_;
  std::filesystem::path sources_;
  Programs programs_;
  uint16_t port_ = 0;
  std::unique_ptr<engine::Client> client_;
  std::unique_ptr<engine::Connection> connection_;
  std::map<std::string, std::string> file_names_;  // by the file's own name
};

// The processes of `program` whose environment names this process's
// runtime folder (XDG_RUNTIME_DIR): the servers started for this test.
std::vector<int> ProcessesOf(const std::string& program);

// A free TCP port on the loopback address (free when asked).
uint16_t FreeLoopbackPort();
// Runs a program to its end (com::testing::RunLogged); its exit status, or
// -1. Output is added to `log`.
int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& log);

}  // namespace qelix::viewer::testing
