/*
 * Applies description files to a request. ApplyDescriptionFiles chooses the folders that count and
 * walks them from the outermost inward, then the document's own file. ApplyFile reads each file
 * line by line, and SetDescriptionMember writes each KEY=VALUE into the request's member table, so
 * a later assignment overwrites an earlier one.
 */
#include "retrieval/api/descriptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

constexpr int kLineCapacity = 1024;  // 1023 bytes and the NUL

// A failed open or a file that is not regular is skipped without error. A line longer than 1023
// bytes arrives from fgets in pieces, each parsed as its own line. Lines with no '=', an empty key
// or an empty value are ignored. The split is at the first '=', so "a=b=c" sets a to "b=c".
void ApplyFile(const std::string& path1251, RetrievalRequest& request) {
  const int fd = ::open(ToNativePath(path1251).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  FILE* file = nullptr;
  // Once fdopen succeeds the FILE owns the descriptor and fclose closes it; otherwise the
  // descriptor is closed here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (file = ::fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return;
  }
  char line[kLineCapacity];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) continue;
    SetDescriptionMember(request, text.substr(0, eq), text.substr(eq + 1));
  }
  std::fclose(file);
}

}  // namespace

// The name is cut to kMemberNameSize - 1 before comparing, so a long name matches the cut copy
// stored earlier. The search is bounded by both memberCount and kMaxMembers.
void SetDescriptionMember(RetrievalRequest& request, std::string_view name, std::string_view value) {
  std::string cutName(name.substr(0, kMemberNameSize - 1));
  for (int i = 0; i < request.memberCount && i < kMaxMembers; ++i) {
    if (cutName == request.members[i].name) {
      CopyField(request.members[i].value, kMemberValueSize, value);
      return;
    }
  }
  AddMember(request, cutName, value);
}

void ApplyDescriptionFiles(std::string_view documentPath, RetrievalRequest& request) {
  if (documentPath.empty() || !IsSeparator(documentPath[0])) return;
  const std::string_view root(request.descriptionRoot,
                              strnlen(request.descriptionRoot, sizeof request.descriptionRoot));
  // The first folder whose description file counts: the root when the
  // document lies below it, else the document's own folder.
  size_t from = NameStart(documentPath) - 1;
  // The root counts only when it ends in a separator and is a prefix of the document path, with
  // '/' and '\' matching each other. Root "/a/" with document "/a/b/c.doc" starts from /a/.dscr,
  // then reads /a/b/.dscr and /a/b/c.doc.dscr.
  if (!root.empty() && IsSeparator(root.back()) && root.size() <= documentPath.size()) {
    bool below = true;
    for (size_t i = 0; i < root.size() && below; ++i)
      below = root[i] == documentPath[i] || (IsSeparator(root[i]) && IsSeparator(documentPath[i]));
    if (below) from = root.size() - 1;
  }
  // Each separator from the start position on ends a folder whose description file is applied,
  // outermost first.
  for (size_t i = from; i < documentPath.size(); ++i)
    if (IsSeparator(documentPath[i]))
      ApplyFile(std::string(documentPath.substr(0, i + 1)) + std::string(kDescriptionSuffix), request);
  ApplyFile(std::string(documentPath) + std::string(kDescriptionSuffix), request);
}

}  // namespace qelix::draxil
