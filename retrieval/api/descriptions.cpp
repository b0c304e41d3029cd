#include "retrieval/api/descriptions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

constexpr int kLineCapacity = 1024;  // 1023 bytes and the NUL

void ApplyFile(const std::string& path1251, RetrievalRequest& request) {
  FILE* file = std::fopen(ToNativePath(path1251).c_str(), "rb");
  if (file == nullptr) return;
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
  for (size_t i = 0; i < documentPath.size(); ++i)
    if (IsSeparator(documentPath[i]))
      ApplyFile(std::string(documentPath.substr(0, i + 1)) + std::string(kDescriptionSuffix), request);
  ApplyFile(std::string(documentPath) + std::string(kDescriptionSuffix), request);
}

}  // namespace qelix::draxil
