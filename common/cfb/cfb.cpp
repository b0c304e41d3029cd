/*
 * Forwards the public CompoundFile interface to CompoundFileImpl, adding the checks on entry ids
 * that lookups and listings need, and turns error codes into text. Create opens the path with
 * kCreate and commits at once, so even an empty new file on disk is a complete compound file. Open
 * and OpenMemory build the impl with version 4, then call Load and return its error if it fails.
 * The destructor commits again and discards the result, so callers that need to know about failure
 * must call Commit themselves.
 */
#include "common/cfb/cfb.h"

#include "common/cfb/compound_file_impl.h"

namespace qelix::cfb {

const char* ErrorText(Error e) {
  switch (e) {
    case Error::kOk: return "success";
    case Error::kNotFound: return "no such element";
    case Error::kAlreadyExists: return "an element of another kind has that name";
    case Error::kNotAStream: return "not a stream";
    case Error::kNotAStorage: return "not a storage";
    case Error::kInvalidName: return "invalid element name";
    case Error::kInvalidArgument: return "invalid argument";
    case Error::kCorrupt: return "damaged compound file";
    case Error::kIo: return "input/output error";
    case Error::kReadOnly: return "compound file opened read-only";
    case Error::kLocked: return "compound file in use";
    case Error::kTooLarge: return "too large for a compound file";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown error";
}

CompoundFile::CompoundFile(std::unique_ptr<CompoundFileImpl> impl) : impl_(std::move(impl)) {}

CompoundFile::~CompoundFile() { (void)impl_->Commit(); }

Result<std::unique_ptr<CompoundFile>> CompoundFile::Create(const std::string& path,
                                                           uint16_t major_version) {
  // The version is checked before the file is touched, so a bad version leaves an existing file at
  // path unemptied.
  if (major_version != 3 && major_version != 4) return Error::kInvalidArgument;
  Result<std::unique_ptr<Backing>> backing = OpenFileBacking(path, FileAccess::kCreate);
  if (!backing.ok()) return backing.error();
  auto impl = std::make_unique<CompoundFileImpl>(std::move(*backing), major_version);
  // On failure the impl is dropped and the error returned; by then OpenFileBacking has already
  // emptied the file at path.
  if (Error e = impl->Commit(); e != Error::kOk) return e;
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

Result<std::unique_ptr<CompoundFile>> CompoundFile::Open(const std::string& path, OpenMode mode) {
  Result<std::unique_ptr<Backing>> backing = OpenFileBacking(
      path, mode == OpenMode::kReadOnly ? FileAccess::kReadOnly : FileAccess::kReadWrite);
  if (!backing.ok()) return backing.error();
  auto impl = std::make_unique<CompoundFileImpl>(std::move(*backing), 4);
  if (Error e = impl->Load(); e != Error::kOk) return e;
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

Result<std::unique_ptr<CompoundFile>> CompoundFile::OpenMemory(std::span<const uint8_t> bytes) {
  auto impl = std::make_unique<CompoundFileImpl>(MemoryBacking(bytes), 4);
  if (Error e = impl->Load(); e != Error::kOk) return e;
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

uint16_t CompoundFile::major_version() const { return impl_->major_version(); }
uint32_t CompoundFile::sector_size() const { return impl_->sector_size(); }
bool CompoundFile::writable() const { return impl_->writable(); }

Result<EntryId> CompoundFile::Find(EntryId storage, std::u16string_view name) const {
  const Directory& dir = impl_->dir();
  // Liveness is checked before kind, so an id that is not live gives kNotFound rather than
  // kNotAStorage.
  if (!dir.IsLive(storage)) return Error::kNotFound;
  if (!dir.IsStorage(storage)) return Error::kNotAStorage;
  const uint32_t id = dir.Find(storage, name);
  // The directory's kNoEntry marker becomes kNotFound for the caller.
  if (id == format::kNoEntry) return Error::kNotFound;
  return id;
}

Result<EntryId> CompoundFile::FindPath(std::string_view utf8_path) const {
  EntryId id = kRootId;
  // Each name is looked up in the storage the previous step found; a path with no names yields
  // kRootId, and a stream in the middle of a path fails with kNotAStorage at the next step.
  for (const std::u16string& name : SplitPath(utf8_path)) {
    Result<EntryId> next = Find(id, name);
    if (!next.ok()) return next.error();
    id = *next;
  }
  return id;
}

Result<EntryInfo> CompoundFile::Stat(EntryId id) const {
  if (!impl_->dir().IsLive(id)) return Error::kNotFound;
  return impl_->Info(id);
}

Result<std::vector<EntryInfo>> CompoundFile::List(EntryId storage) const {
  const Directory& dir = impl_->dir();
  if (!dir.IsLive(storage)) return Error::kNotFound;
  if (!dir.IsStorage(storage)) return Error::kNotAStorage;
  std::vector<EntryInfo> out;
  for (const auto& [name, id] : dir.children(storage)) out.push_back(impl_->Info(id));
  return out;
}

Result<EntryId> CompoundFile::CreateStorage(EntryId parent, std::u16string_view name) {
  // The two creators differ only in the entry type passed down; what happens with an existing name
  // is decided in CreateEntry.
  return impl_->CreateEntry(parent, name, format::EntryType::kStorage);
}

Result<EntryId> CompoundFile::CreateStream(EntryId parent, std::u16string_view name) {
  return impl_->CreateEntry(parent, name, format::EntryType::kStream);
}

Error CompoundFile::Remove(EntryId parent, std::u16string_view name) {
  return impl_->Remove(parent, name);
}

Result<size_t> CompoundFile::Read(EntryId stream, uint64_t offset, std::span<uint8_t> out) {
  return impl_->Read(stream, offset, out);
}

Error CompoundFile::Write(EntryId stream, uint64_t offset, std::span<const uint8_t> data) {
  return impl_->Write(stream, offset, data);
}

Error CompoundFile::Resize(EntryId stream, uint64_t size) { return impl_->Resize(stream, size); }

Error CompoundFile::Commit() { return impl_->Commit(); }

Result<std::vector<uint8_t>> ReadAll(CompoundFile& file, EntryId stream) {
  Result<EntryInfo> info = file.Stat(stream);
  if (!info.ok()) return info.error();
  // The root and storages have no bytes to read, so only streams get past this point.
  if (info->kind != EntryKind::kStream) return Error::kNotAStream;
  // Sized from the size Stat reports, so the whole stream is held in memory at once.
  std::vector<uint8_t> bytes(static_cast<size_t>(info->size));
  Result<size_t> n = file.Read(stream, 0, bytes);
  if (!n.ok()) return n.error();
  return bytes;
}

}  // namespace qelix::cfb
