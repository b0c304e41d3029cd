/*
 * Sets up and tears down the stored-document database for the viewer's process tests, with helpers
 * that find this test's server processes and pick a port. Build runs in a fixed order: private
 * runtime, source documents, qelix-install, registry values, creator create, then a client
 * connection. That connection reads every record's file name into file_names_ and stores a start
 * page. FileName and Url read that map, so they need a successful Build first. The destructor
 * drops the connection before the client, waits for the host to end and then deletes the root
 * folder.
 */
#include "viewer/tests/stored_documents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/kvr.h"
#include "viewer/tests/sample_documents.h"

namespace qelix::viewer::testing {

namespace fs = std::filesystem;
using com::testing::ReadAll;
using com::testing::WriteFile;

namespace {

const fs::path kSamples = fs::path(QELIX_SOURCE_DIR) / "samples/collection";

std::string NameOf(const std::string& file_name) {
  const size_t sep = file_name.find_last_of("/\\");
  // Both slash kinds count, and a name without either comes back whole.
  return sep == std::string::npos ? file_name : file_name.substr(sep + 1);
}

}  // namespace

std::vector<int> ProcessesOf(const std::string& program) {
  std::vector<int> found;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string wanted = std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : "");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    // Only the numeric entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    // The executable must match `program` exactly. A process whose link cannot be read gives an
    // empty path and is skipped.
    if (fs::read_symlink(entry.path() / "exe", unreadable) != fs::path(program)) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    // environ holds NUL-separated NAME=value strings. If XDG_RUNTIME_DIR is unset here, only
    // processes that have it set to nothing match.
    while (std::getline(environ, variable, '\0'))
      if (variable == wanted) found.push_back(std::stoi(pid));
  }
  return found;
}

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel choose the port, which getsockname then
  // reports. The socket is closed before the port is returned.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

int RunProgram(const std::vector<std::string>& args, const fs::path& log) {
  return com::testing::RunLogged(args, log);
}

StoredDocuments::StoredDocuments(fs::path root, Programs programs)
    : root_(std::move(root)), sources_(root_ / "docs"), programs_(std::move(programs)) {}

StoredDocuments::~StoredDocuments() {
  // The connection is released before its client, and both before waiting for the CLSID_KVRFlat
  // server to exit. Only then is the root removed, with errors ignored.
  connection_.reset();
  client_.reset();
  com::testing::WaitForServerExit(CLSID_KVRFlat, 20);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool StoredDocuments::WriteDocuments(std::string* error) {
  WriteFile(sources_ / "book.pdf", MakePdf(kPdfPages));
  if (!MakeDjvu(kDjvuPages, QString::fromStdString((sources_ / "book.djvu").string()))) {
    *error = "the DjVu tools (c44, djvm) could not make book.djvu";
    return false;
  }
  WriteFile(sources_ / "page.htm",
            "<html><head><title>River page</title></head><body style='background:#ffe0a0'>"
            "<h1>The River Towns</h1><p><img id='pic' src='river.jpg' width='320'></p>"
            "<p><a id='pdf' href='book.pdf'>The book</a> and "
            "<a id='next' href='next.htm'>the next page</a>.</p></body></html>");
  WriteFile(sources_ / "next.htm",
            "<html><head><title>Next page</title></head><body><h1>Next page</h1></body></html>");
  WriteFile(sources_ / "notes.txt", ReadAll(kSamples / "english/river.txt"));
  WriteFile(sources_ / "river.jpg", ReadAll(kSamples / "pictures/river.jpg"));
  WriteFile(sources_ / "garden.doc", ReadAll(kSamples / "english/garden-doc.doc"));
  if (more_documents && !more_documents(sources_)) {
    *error = "the further documents could not be written";
    return false;
  }
  return true;
}

bool StoredDocuments::Build(std::string* error) {
  com::testing::UsePrivateRuntime(root_);
  // The sources must exist before creator create is given their folder.
  if (!WriteDocuments(error)) return false;
  const int installed =
      RunProgram({programs_.install, "--program-folder", programs_.draxil_folder, "--vocabulary",
                  programs_.vocabulary, "--engine-host", programs_.torvaned, "--creator",
                  programs_.creator, "--viewer", programs_.vistrel},
                 root_ / "install.log");
  if (installed != 0) {
    *error = "qelix-install failed: " + ReadAll(root_ / "install.log");
    return false;
  }
  // The port and a two-second host idle time go into the registry before the creator runs and
  // before the client connects.
  port_ = FreeLoopbackPort();
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HttpPort",
                     registry::Value::Dword(port_));
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                     registry::Value::Dword(2));
  const int created = RunProgram({programs_.creator, "create", "--name", kDatabase, "--sources",
                                  sources_.string(), "--flags", "8"},
                                 root_ / "creator.log");
  if (created != 0) {
    *error = "creator create failed: " + ReadAll(root_ / "creator.log");
    return false;
  }
  engine::Status status = engine::Client::ConnectHost(&client_);
  if (status.ok()) status = client_->Open(kDatabase, &connection_);
  uint32_t records = 0;
  if (status.ok()) status = connection_->RecordCount(&records);
  // Reading stops at the first failing status. Names are keyed by their last path part, so a later
  // record with the same file name replaces an earlier one.
  for (uint32_t i = 0; status.ok() && i < records; ++i) {
    engine::RecordMembers members;
    status = connection_->ReadMembers(i, &members);
    file_names_[NameOf(members.file_name)] = members.file_name;
  }
  // The database's start page, stored by that name.
  const std::string start = "<html><body><h1>Contents of Viewer</h1></body></html>";
  if (status.ok())
    status = connection_->StoreFile("Interface/index.html", engine::stored::kBlockSource,
                                    std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()));
  // A readable database with no records also fails, which keeps file_names_ non-empty for
  // FileName.
  if (!status.ok() || file_names_.empty()) {
    *error = "the database cannot be read: " + status.message();
    return false;
  }
  return true;
}

std::string StoredDocuments::FileName(const std::string& name) const {
  if (auto it = file_names_.find(name); it != file_names_.end()) return it->second;
  // Files without a record of their own (pictures) are stored beside the
  // documents.
  const std::string& any = file_names_.begin()->second;
  // The fallback takes the folder of the alphabetically first stored name: with "D/book.djvu"
  // first, "river.jpg" becomes "D/river.jpg". A stored name without a slash leaves just `name`.
  return any.substr(0, any.find_last_of("/\\") + 1) + name;
}

std::string StoredDocuments::Url(const std::string& name, int page) const {
  const std::string file = FileName(name);
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + file.substr(5) + "#" +
         std::to_string(page);
}

}  // namespace qelix::viewer::testing
