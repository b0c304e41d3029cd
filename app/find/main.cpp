// qelix-find: searches databases from the command line through the engine
// host and prints the found documents, their found pages and marked
// snippets, or one JSON object with --json.
// Exit status: 0 on success (also when nothing is found), 1 when the engine
// cannot be reached or refuses, 2 for bad usage.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/find/options.h"
#include "app/find/report.h"
#include "app/find/search.h"
#include "qelix/engine/client.h"
#include "qelix/version.h"

namespace {

using namespace qelix;

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  find::FindOptions options;
  std::string error;
  if (!find::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "qelix-find: %s\n%s", error.c_str(), find::kUsage);
    return 2;
  }
  if (options.help) return Write(std::string(find::kUsage) + find::kHelp) ? 0 : 1;
  if (options.version) return PrintVersion("qelix-find");

  std::unique_ptr<engine::Client> client;
  if (engine::Status s = engine::Client::ConnectHost(&client); !s.ok()) {
    std::fprintf(stderr, "qelix-find: Error %s connecting to server! %s\n",
                 engine::HexCode(s.code()).c_str(), s.message().c_str());
    return 1;
  }

  find::FindResult result;
  if (!find::RunFind(*client, options, &result, &error)) {
    std::fprintf(stderr, "qelix-find: %s\n", error.c_str());
    return 1;
  }
  const bool written = Write(options.json ? find::FormatJson(result)
                                          : find::FormatText(result, isatty(STDOUT_FILENO) != 0));
  return written ? 0 : 1;
}
