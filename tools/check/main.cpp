// qelix-check: checks the files of one database and prints every problem
// with the file and the place where it is, then a summary line.
// Exit status: 0 when no problem was found, 1 when the database is damaged,
// 2 for bad usage or when the database cannot be found.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "qelix/version.h"
#include "tools/check/catalogue_lookup.h"
#include "tools/check/database_check.h"

namespace {

using namespace qelix;

// Printed after every usage error and, together with kHelp, for --help.
constexpr const char* kUsage =
    "usage: qelix-check [--vocabulary FILE] PATH.kvr\n"
    "       qelix-check [--vocabulary FILE] --name NAME\n";
constexpr const char* kHelp =
    "Checks a database: the main data file and every record, the page pointer and\n"
    "real-page tables, the attached data storage, the index, the date list, the\n"
    "field table and the global vocabulary. Nothing is changed.\n"
    "  --name NAME         the database NAME of the catalogue\n"
    "  --vocabulary FILE   check against this vocabulary instead of the registered one\n"
    "Exit status: 0 no problem found, 1 damaged, 2 usage or database not found.\n";

// Every usage error ends the program with status 2.
int Usage(const std::string& error) {
  std::fprintf(stderr, "qelix-check: %s\n%s", error.c_str(), kUsage);
  return 2;
}

bool IsRegularFile(const std::string& path) {
  // stat follows links; missing paths, directories and other non-regular files are all rejected.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, name, vocabulary;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances i past it; returns false when the
    // option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // Arguments are handled left to right, so --help returns 0 only if no earlier argument was an
    // error.
    if (arg == "--help" || arg == "-h") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (arg == "--version") return PrintVersion("qelix-check");
    if (arg == "--name") {
      if (!value(&name)) return Usage("--name needs a database name");
    } else if (arg == "--vocabulary") {
      if (!value(&vocabulary)) return Usage("--vocabulary needs a file");
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (path.empty()) {
      path = arg;
    } else {
      return Usage("more than one database given");
    }
  }
  // Exactly one of a path and --name is allowed: both empty or both set is a usage error.
  if (path.empty() == name.empty()) return Usage("give either a database file or --name NAME");
  if (!name.empty()) {
    const auto found = check::CataloguePath(name);
    if (!found) {
      std::fprintf(stderr, "qelix-check: no database \"%s\" in the catalogue\n", name.c_str());
      return 2;
    }
    path = *found;
  }
  if (!IsRegularFile(path)) {
    std::fprintf(stderr, "qelix-check: %s: no such database file\n", path.c_str());
    return 2;
  }
  // --vocabulary overrides the registered vocabulary; with neither, the check still runs but
  // without word references.
  if (vocabulary.empty()) {
    if (auto registered = check::RegisteredVocabulary()) {
      vocabulary = *registered;
    } else {
      std::printf("note: no global vocabulary is registered; word references are not checked\n");
    }
  }

  const auto start = std::chrono::steady_clock::now();
  // Problems are printed to standard output as they are found.
  check::Problems problems(&std::cout);
  const check::CheckSummary summary = check::CheckDatabase({path, vocabulary}, problems);
  // Finish prints the per-file counts of hidden lines before the summary line.
  problems.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu problem%s in %zu file%s; %u records, %llu pages, %llu index positions, %u data records; "
              "checked in %.1f s\n",
              path.c_str(), problems.count(), problems.count() == 1 ? "" : "s", problems.files().size(),
              problems.files().size() == 1 ? "" : "s", summary.records, static_cast<unsigned long long>(summary.pages),
              static_cast<unsigned long long>(summary.index_positions), summary.data_records, seconds);
  // Status 1 counts every problem, including those over the per-file limit; notes do not count.
  return problems.count() == 0 ? 0 : 1;
}
