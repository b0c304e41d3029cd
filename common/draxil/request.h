// The request record of RetrieveText, shared by the retrieval library and
// its callers (the creator, the search application). Fixed layout: the
// caller allocates it zero-filled, fills path/size/buffer/engine/ids, and
// the reader fills typeCode, autoPages, the text in `buffer` and members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qelix {
class IKVRFlat;  // engine interface (common/com)
}

namespace qelix::draxil {

inline constexpr size_t kPathSize = 524;
inline constexpr size_t kMemberNameSize = 32;
inline constexpr size_t kMemberValueSize = 260;
inline constexpr int kMaxMembers = 32;

struct RequestMember {
  char name[kMemberNameSize];
  char value[kMemberValueSize];
};

struct RetrievalRequest {
  uint32_t reserved0;
  char path[kPathSize];      // NUL-terminated Windows-1251 path of the document
  uint32_t typeCode;         // set by the reader (doc_types.h)
  uint32_t size;             // item size; `buffer` holds size + 1 bytes
  char* buffer;              // caller-owned, zero-filled; receives the text
  int32_t autoPages;         // 1: engine pages the text; 0: text has page marks
  // The root of the walk that met the document (NUL-terminated, ending in
  // a separator): description files are read from it down. Left empty
  // (zero-filled), only the document's own folder and file have them.
  char descriptionRoot[256];
  RequestMember members[kMaxMembers];
  int32_t memberCount;       // 0..32
  IKVRFlat* engine;          // with connectionId: where pictures are stored
  uint32_t connectionId;
  int32_t findHandle;        // enumeration standing on this document
};

// Copies `src` into a fixed field, cut to fit and always NUL-terminated.
inline void CopyField(char* dst, size_t capacity, std::string_view src) {
  size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Appends a member; false when all 32 entries are used.
inline bool AddMember(RetrievalRequest& req, std::string_view name, std::string_view value) {
  if (req.memberCount < 0 || req.memberCount >= kMaxMembers) return false;
  RequestMember& m = req.members[req.memberCount++];
  CopyField(m.name, sizeof m.name, name);
  CopyField(m.value, sizeof m.value, value);
  return true;
}

}  // namespace qelix::draxil
