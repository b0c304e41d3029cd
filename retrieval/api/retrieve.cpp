/*
 * Turns a request into cleaned text. The extension picks a reader, the reader fills
 * request.buffer, and CleanUpText then normalises that text in place, adds a Name member if none
 * exists and applies description files. Clean-up runs only after a reader succeeds.
 */
#include "retrieval/api/retrieve.h"

#include <cstring>
#include <string_view>

#include "retrieval/api/cleanup.h"
#include "retrieval/api/descriptions.h"
#include "retrieval/api/exports.h"
#include "retrieval/api/mixed_words.h"
#include "retrieval/api/paths.h"
#include "retrieval/api/reader_table.h"
#include "common/draxil/text_rules.h"

namespace qelix::draxil {

int RetrieveDocument(RetrievalRequest& request, uint32_t flags, ReaderHost& host) {
  // A path with no terminator within kPathSize is rejected rather than read past its end.
  size_t pathLength = strnlen(request.path, kPathSize);
  if (pathLength == kPathSize) return 1;
  std::string_view path(request.path, pathLength);
  const ReaderEntry* reader = FindReader(ExtensionOf(path));
  if (reader == nullptr) return 1;
  // Readers whose output has a known code page switch detection off for this call only, since
  // flags is a copy.
  if (!reader->detectCodePage) flags &= ~kDetectCodePage;
  if (reader->read(request, host) != 0 || request.buffer == nullptr) return 1;
  CleanUpText(request, flags);
  return 0;
}

void CleanUpText(RetrievalRequest& request, uint32_t flags) {
  char* text = request.buffer;
  // Writes the terminator at buffer[size], so the buffer must hold size + 1 bytes, as the tests
  // allocate it.
  text[request.size] = '\0';
  // strnlen stops at the first NUL, so every step below ignores anything after an embedded NUL.
  size_t original = strnlen(text, request.size);
  size_t length = original;
  if (flags & kDetectCodePage)
    ConvertToWindows1251(text, length, DetectRussianCodePage(text, length));
  FoldLetters(text, length);
  if (flags & kJoinHyphenated) length = JoinHyphenated(text, length);
  if (flags & kRepairMixedWords) RepairMixedWords(text, length);
  length = NormaliseLineBreaks(text, length);
  // Steps that shorten the text leave stale bytes behind the new end. Zeroing them up to the
  // original length keeps the text terminated at length.
  std::memset(text + length, 0, original - length);

  // Clamps the member count set by the reader into 0..kMaxMembers before it is used.
  if (request.memberCount < 0) request.memberCount = 0;
  if (request.memberCount > kMaxMembers) request.memberCount = kMaxMembers;
  // A Name taken from the start of the text is added only when the reader set no members.
  if (request.memberCount == 0) AddMember(request, "Name", TitleFromText(std::string_view(text, length), kTitleLimit));
  ApplyDescriptionFiles(std::string_view(request.path, strnlen(request.path, kPathSize)), request);
}

}  // namespace qelix::draxil
