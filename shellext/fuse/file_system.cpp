/*
 * Serves the FUSE operations for a tree whose top folder lists the databases; everything below a
 * database is read from and written to an engine connection through Databases::With. Folder
 * listings are cached per folder in cache_, and an entry is dropped after each change that touches
 * that folder. Each open file lives in open_, keyed by its own address, which is the handle given
 * to the kernel. Writable ones are also entered in pending_ by path text, so getattr, readdir,
 * truncate and rmdir see names and sizes not yet stored. Writes go to an in-memory ItemBuffer that
 * Store() writes back whole on flush, fsync, release or destruction.
 */
#include "shellext/fuse/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace qelix::fendrel {

namespace {

using engine::Status;

// Every operation reaches the instance through the FUSE context's private_data; init returns that
// pointer so it stays set for later calls.
FileSystem& Self() { return *static_cast<FileSystem*>(fuse_get_context()->private_data); }

struct timespec Now() {
  struct timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Reads 4 bytes at offset `at` in host byte order. The caller must pass a block at least `at` + 4
// bytes long.
uint32_t HeaderWord(const std::vector<uint8_t>& block, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, block.data() + at, sizeof word);
  return word;
}

}  // namespace

// Returns a positive errno, and callers negate it for FUSE. `not_found` is the caller's choice for
// engine::kFailed: for example ENOENT for lookups and deletes, EIO for storing.
int ErrnoOf(const Status& status, int not_found) {
  switch (status.code()) {
    case com::S_OK: return 0;
    case engine::kFailed: return not_found;
    case com::E_PENDING: return EBUSY;
    case com::E_ACCESSDENIED:
    case com::STG_E_ACCESSDENIED: return EACCES;
    case com::E_OUTOFMEMORY:
    case com::STG_E_INSUFFICIENTMEMORY: return ENOMEM;
    case com::E_INVALIDARG: return EFBIG;  // the only argument a store refuses is the size
    default: return EIO;  // a write fault, a lost or missing engine host
  }
}

// One per open handle. The buffer holds the whole content in memory. Only writable handles are
// entered in pending_ and stored.
struct FileSystem::OpenFile {
  ItemPath item;
  std::unique_ptr<ItemBuffer> buffer;
  bool writable = false;
  std::mutex mutex;    // guards `dirty` and storing
  bool dirty = false;  // changed since it was last stored
};

// Every item shows the mounting process's user and group, and the mount time as all of its times.
// cache_age sets how long listings are kept, and budget_ is passed to every ItemBuffer.
FileSystem::FileSystem(Databases& databases, FileSystemOptions options)
    : databases_(databases),
      options_(options),
      cache_(options.cache_age),
      budget_(options.memory_budget),
      uid_(getuid()),
      gid_(getgid()),
      mounted_(Now()) {}

FileSystem::~FileSystem() {
  // No release comes for a file still open when the mount went away.
  for (auto& [key, file] : open_) {
    // Store() failures are not reported from here.
    if (file->writable && file->dirty) Store(*file);
  }
}

// Ownership moves into open_ under open_mutex_, and the address becomes the handle. Take()
// reverses this and returns null for an unknown handle, so a handle released twice is ignored.
uint64_t FileSystem::Keep(std::unique_ptr<OpenFile> file) {
  OpenFile* key = file.get();
  std::lock_guard lock(open_mutex_);
  open_.emplace(key, std::move(file));
  return reinterpret_cast<uint64_t>(key);
}

std::unique_ptr<FileSystem::OpenFile> FileSystem::Take(uint64_t fh) {
  std::lock_guard lock(open_mutex_);
  auto it = open_.find(reinterpret_cast<OpenFile*>(fh));
  if (it == open_.end()) return nullptr;
  std::unique_ptr<OpenFile> file = std::move(it->second);
  open_.erase(it);
  return file;
}

// Modes are fixed: 0755 for folders, 0644 for files. Blocks are counted in 512-byte units rounded
// up, so a size of 1000 gives 2 blocks.
void FileSystem::FillStat(bool folder, uint64_t size, struct stat* st) const {
  std::memset(st, 0, sizeof *st);
  st->st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  st->st_nlink = folder ? 2 : 1;
  st->st_uid = uid_;
  st->st_gid = gid_;
  st->st_size = static_cast<off_t>(size);
  st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
  st->st_blksize = 4096;
  st->st_atim = st->st_mtim = st->st_ctim = mounted_;
}

int FileSystem::Listing(const ItemPath& folder, std::shared_ptr<const ShownListing>* listing) {
  // A cached listing is returned without asking the engine. On a miss, the folder's contents
  // inside its database are read, wrapped, cached and returned.
  if ((*listing = cache_.Get(folder))) return 0;
  std::vector<engine::StoredEntry> entries;
  const Status s = databases_.With(folder.database, [&](engine::Connection& c) {
    return c.ListFolder(folder.Inside(), &entries);
  });
  if (!s.ok()) return ErrnoOf(s, ENOENT);
  auto made = std::make_shared<const ShownListing>(std::move(entries), folder.IsDatabase());
  cache_.Put(folder, made);
  *listing = std::move(made);
  return 0;
}

int FileSystem::Lookup(const ItemPath& item, engine::StoredEntry* entry) {
  // The top and each database are made up as folders of size 0, and a database must be known to
  // databases_. Any other item is found by name in its parent's listing, which may fill the
  // parent's cache entry.
  if (item.IsTop() || item.IsDatabase()) {
    if (!item.IsTop() && !databases_.Has(item.database)) return ENOENT;
    *entry = engine::StoredEntry{item.Name(), true, 0};
    return 0;
  }
  std::shared_ptr<const ShownListing> listing;
  if (int error = Listing(item.Parent(), &listing); error != 0) return error;
  const engine::StoredEntry* found = listing->Find(item.Name());
  if (!found) return ENOENT;
  *entry = *found;
  return 0;
}

bool FileSystem::PendingSize(const ItemPath& item, uint64_t* size) const {
  std::lock_guard lock(pending_mutex_);
  // pending_ may hold several handles for one path; find() returns any one of them.
  auto it = pending_.find(item.Text());
  if (it == pending_.end()) return false;
  *size = it->second->buffer->size();
  return true;
}

void FileSystem::AddPending(OpenFile* file) {
  std::lock_guard lock(pending_mutex_);
  // Duplicates are allowed, one entry per writable handle.
  pending_.emplace(file->item.Text(), file);
}

void FileSystem::RemovePending(OpenFile* file) {
  std::lock_guard lock(pending_mutex_);
  // Erases only this handle's entry, so another writable handle on the same path stays pending.
  auto [begin, end] = pending_.equal_range(file->item.Text());
  for (auto it = begin; it != end; ++it) {
    if (it->second == file) {
      pending_.erase(it);
      return;
    }
  }
}

// Returns a positive errno for a name that cannot be made: the top or a database, a name that is
// not representable, a storage element directly inside a database, or a parent that is missing or
// not a folder.
int FileSystem::CheckNew(const ItemPath& item) {
  if (item.IsTop() || item.IsDatabase()) return EPERM;  // databases are not made here
  if (!Representable(item.Name())) return EILSEQ;
  // The storage's own elements at a database's top cannot be written.
  if (item.folders.size() == 1 && engine::IsStorageElement(engine::StoredElementName(item.Name())))
    return EINVAL;
  engine::StoredEntry parent;
  if (int error = Lookup(item.Parent(), &parent); error != 0) return error;
  return parent.folder ? 0 : ENOTDIR;
}

int FileSystem::GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  // A handle means an open file, so its buffer size is used even when it differs from the stored
  // size.
  if (fi && fi->fh) {
    FillStat(false, reinterpret_cast<OpenFile*>(fi->fh)->buffer->size(), st);
    return 0;
  }
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  uint64_t size = 0;
  // A file created but not yet stored is found here before any engine lookup.
  if (PendingSize(*item, &size)) {
    FillStat(false, size, st);
    return 0;
  }
  engine::StoredEntry entry;
  if (int error = Lookup(*item, &entry); error != 0) return -error;
  FillStat(entry.folder, ShownSize(entry), st);
  return 0;
}

int FileSystem::ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, fuse_readdir_flags flags) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  // With readdirplus, every entry except ".." carries its stat. Offsets are always 0, so the whole
  // folder is sent in one call.
  const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
  const auto fill_flags = plus ? FUSE_FILL_DIR_PLUS : static_cast<fuse_fill_dir_flags>(0);
  struct stat st{};
  FillStat(true, 0, &st);
  fill(buf, ".", &st, 0, fill_flags);
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));

  if (item->IsTop()) {
    // The top always reads the catalogue again: a database added since shows.
    std::vector<std::string> names;
    if (Status s = databases_.Names(&names, true); !s.ok()) return -ErrnoOf(s, EIO);
    for (const std::string& name : names) {
      if (IsPlainName(name)) fill(buf, name.c_str(), &st, 0, fill_flags);
    }
    return 0;
  }
  std::shared_ptr<const ShownListing> listing;
  if (int error = Listing(*item, &listing); error != 0) return -error;
  for (const engine::StoredEntry& entry : listing->entries()) {
    FillStat(entry.folder, ShownSize(entry), &st);
    // A nonzero return from fill() means the kernel's buffer is full.
    if (fill(buf, entry.name.c_str(), &st, 0, fill_flags)) break;
  }
  // Files being written show before they are stored.
  std::set<std::string> pending;
  {
    std::lock_guard lock(pending_mutex_);
    for (const auto& [text, file] : pending_) {
      if (file->item.Parent().Text() == item->Text() && !listing->Find(file->item.Name()))
        pending.insert(file->item.Name());
    }
  }
  // The set drops names held by several handles. These entries carry no stat.
  for (const std::string& name : pending)
    fill(buf, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int FileSystem::MakeDir(const char* path) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -EINVAL;
  if (int error = CheckNew(*item); error != 0) return -error;
  engine::StoredEntry existing;
  // An existing file or folder of that name gives EEXIST.
  if (Lookup(*item, &existing) == 0) return -EEXIST;
  const Status s = databases_.With(item->database, [&](engine::Connection& c) {
    return c.MakeFolder(item->Inside());
  });
  // The parent's listing is dropped whether or not the engine succeeded, so the next read shows
  // the engine's state.
  cache_.Drop(item->Parent());
  return -ErrnoOf(s, EIO);
}

int FileSystem::Unlink(const char* path) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  if (item->IsTop() || item->IsDatabase()) return -EPERM;
  const Status s = databases_.With(item->database, [&](engine::Connection& c) {
    return c.DeleteFile(item->Inside());
  });
  cache_.Drop(item->Parent());
  return -ErrnoOf(s, ENOENT);
}

int FileSystem::RemoveDir(const char* path) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  // The top is the mount point itself.
  if (item->IsTop()) return -EBUSY;
  if (item->IsDatabase()) return -EPERM;  // databases are not removed here
  // The engine deletes a folder with everything in it; a file system
  // removes only an empty one. The check reads the engine, not the cache.
  cache_.Drop(*item);
  std::shared_ptr<const ShownListing> listing;
  if (int error = Listing(*item, &listing); error != 0) return -error;
  if (!listing->entries().empty()) return -ENOTEMPTY;
  {
    std::lock_guard lock(pending_mutex_);
    for (const auto& [text, file] : pending_) {
      // A file still being written inside the folder also makes it non-empty.
      if (file->item.Parent().Text() == item->Text()) return -ENOTEMPTY;
    }
  }
  const Status s = databases_.With(item->database, [&](engine::Connection& c) {
    return c.DeleteFile(item->Inside());
  });
  // Both the removed folder's own listing and its parent's listing are dropped.
  cache_.Drop(*item);
  cache_.Drop(item->Parent());
  return -ErrnoOf(s, ENOENT);
}

// Copies the whole buffer and writes it with one StoreFile() call. The message goes to stderr
// because the caller may ignore the result. Returns a positive errno, with EIO for kFailed.
int FileSystem::Store(OpenFile& file) {
  std::vector<uint8_t> bytes;
  if (int error = file.buffer->CopyAll(&bytes); error != 0) return error;
  const Status s = databases_.With(file.item.database, [&](engine::Connection& c) {
    return c.StoreFile(file.item.Inside(), 0, bytes);
  });
  cache_.Drop(file.item.Parent());
  if (!s.ok()) std::fprintf(stderr, "fendrel: %s\n", s.message().c_str());
  return ErrnoOf(s, EIO);
}

int FileSystem::Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (size < 0) return -EINVAL;
  // Uses the same limit as Write(): a size at or above kStoreLimit is refused before anything is
  // touched.
  if (static_cast<uint64_t>(size) >= engine::stored::kStoreLimit) return -EFBIG;
  if (fi && fi->fh) {
    OpenFile& file = *reinterpret_cast<OpenFile*>(fi->fh);
    std::lock_guard lock(file.mutex);
    if (int error = file.buffer->Resize(static_cast<uint64_t>(size)); error != 0) return -error;
    file.dirty = true;
    return 0;
  }
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(item->Text());
    if (it != pending_.end()) {
      OpenFile& file = *it->second;
      std::lock_guard file_lock(file.mutex);
      if (int error = file.buffer->Resize(static_cast<uint64_t>(size)); error != 0) return -error;
      file.dirty = true;
      return 0;
    }
  }
  // A stored file not open here: read, cut or extend, store again.
  fuse_file_info open_info{};
  open_info.flags = O_RDWR;
  // Open() already returns a negative errno, so it is passed on unchanged.
  if (int error = Open(path, &open_info); error != 0) return error;
  OpenFile& file = *reinterpret_cast<OpenFile*>(open_info.fh);
  int error = file.buffer->Resize(static_cast<uint64_t>(size));
  if (error == 0) error = Store(file);
  // Cleared even after a failed store, so Release() does not store a second time.
  file.dirty = false;
  Release(&open_info);
  return -error;
}

int FileSystem::Open(const char* path, fuse_file_info* fi) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  if (item->IsTop() || item->IsDatabase()) return -EISDIR;
  auto file = std::make_unique<OpenFile>();
  file->item = *item;
  file->writable = (fi->flags & O_ACCMODE) != O_RDONLY;
  // A writable open with O_TRUNC starts empty and fetches nothing. Marking it dirty makes the
  // empty content get stored.
  if (file->writable && (fi->flags & O_TRUNC)) {
    file->buffer = ItemBuffer::Empty(budget_);
    file->dirty = true;
  } else {
    std::vector<uint8_t> block;
    const Status s = databases_.With(item->database, [&](engine::Connection& c) {
      return c.FetchFile(item->Inside(), &block);
    });
    if (!s.ok()) return -ErrnoOf(s, ENOENT);
    // The 32-bit word at byte 4 of the fetched block is passed to Hold() as the total. The content
    // starts after kBlockHeaderSize bytes.
    const size_t total = HeaderWord(block, 4);
    int error = 0;
    file->buffer = ItemBuffer::Hold(std::move(block), engine::stored::kBlockHeaderSize, total,
                                    budget_, &error);
    if (!file->buffer) return -error;
    // A compressed item's size is known only now; the kernel must not cut
    // reads at the size the listing suggested.
    engine::StoredEntry listed;
    // For example, if the listing shows 1000 bytes but the buffer holds 4000, the kernel would
    // stop reads at 1000 without direct I/O.
    if (Lookup(*item, &listed) != 0 || ShownSize(listed) != file->buffer->size()) fi->direct_io = 1;
  }
  if (file->writable) AddPending(file.get());
  fi->fh = Keep(std::move(file));
  return 0;
}

// Does not check for an existing item. The new buffer is empty and dirty, so even an empty file is
// stored on the first flush.
int FileSystem::Create(const char* path, fuse_file_info* fi) {
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -EINVAL;
  if (int error = CheckNew(*item); error != 0) return -error;
  auto file = std::make_unique<OpenFile>();
  file->item = *item;
  file->writable = true;
  file->dirty = true;
  file->buffer = ItemBuffer::Empty(budget_);
  AddPending(file.get());
  fi->fh = Keep(std::move(file));
  return 0;
}

int FileSystem::Read(char* out, size_t size, off_t offset, fuse_file_info* fi) {
  const OpenFile& file = *reinterpret_cast<OpenFile*>(fi->fh);
  // Takes no lock. The buffer's count or negative error is returned as the FUSE result.
  const ssize_t n = file.buffer->Read(static_cast<uint64_t>(offset),
                                      std::span(reinterpret_cast<uint8_t*>(out), size));
  return static_cast<int>(n);
}

int FileSystem::Write(const char* bytes, size_t size, off_t offset, fuse_file_info* fi) {
  OpenFile& file = *reinterpret_cast<OpenFile*>(fi->fh);
  // The end of the write must stay below kStoreLimit, so a write ending exactly at the limit is
  // refused. The limit is checked before the lock is taken.
  if (static_cast<uint64_t>(offset) + size >= engine::stored::kStoreLimit) return -EFBIG;
  std::lock_guard lock(file.mutex);
  if (int error = file.buffer->Write(static_cast<uint64_t>(offset),
                                     std::span(reinterpret_cast<const uint8_t*>(bytes), size));
      error != 0)
    return -error;
  file.dirty = true;
  return static_cast<int>(size);
}

// Also serves fsync. `dirty` makes repeated flushes of an unchanged file cost nothing, and it is
// cleared only on success, so Release() tries again after a failure.
int FileSystem::Flush(fuse_file_info* fi) {
  OpenFile& file = *reinterpret_cast<OpenFile*>(fi->fh);
  if (!file.writable) return 0;
  std::lock_guard lock(file.mutex);
  if (!file.dirty) return 0;
  const int error = Store(file);
  if (error == 0) file.dirty = false;
  return -error;
}

int FileSystem::Release(fuse_file_info* fi) {
  // Take() removes the handle first, so a second release of the same handle finds nothing.
  std::unique_ptr<OpenFile> file = Take(fi->fh);
  fi->fh = 0;
  if (!file) return 0;
  if (file->writable) {
    {
      std::lock_guard lock(file->mutex);
      if (file->dirty) Store(*file);  // a failure was reported by the flush before
    }
    // The handle leaves pending_ only after its final store, so its name and size stay visible
    // until the engine has them.
    RemovePending(file.get());
    cache_.Drop(file->item.Parent());
  }
  return 0;
}

int FileSystem::Utimens(const char* path) {
  // The stored tree keeps no times: setting them changes nothing.
  const std::optional<ItemPath> item = ParseItemPath(path);
  if (!item) return -ENOENT;
  uint64_t size = 0;
  engine::StoredEntry entry;
  // Succeeds for any pending or existing item; a missing one gives ENOENT.
  if (PendingSize(*item, &size)) return 0;
  return -Lookup(*item, &entry);
}

void FileSystem::Init(fuse_conn_info* conn, fuse_config* config) {
  const double seconds = std::chrono::duration<double>(options_.cache_age).count();
  // The kernel keeps entries and attributes no longer than the listing cache does. A zero negative
  // timeout keeps a just-created name from being hidden by a remembered miss.
  config->entry_timeout = seconds;
  config->attr_timeout = seconds;
  config->negative_timeout = 0;
  // No hidden renames of files removed while open: rename is not offered.
  config->hard_remove = 1;
  // With use_ino off, FUSE numbers the inodes itself.
  config->use_ino = 0;
  // An open with O_TRUNC comes as one call, so a rewrite is stored once.
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
}

const fuse_operations& FileSystem::Operations() {
  // The table is built once, on first use. The capture-less lambdas convert to the plain function
  // pointers FUSE expects. rename, chmod and chown report ENOTSUP, and fsync shares Flush().
  static const fuse_operations ops = [] {
    fuse_operations o{};
    o.init = [](fuse_conn_info* conn, fuse_config* config) -> void* {
      Self().Init(conn, config);
      // The value returned by init becomes private_data for every later call.
      return fuse_get_context()->private_data;
    };
    o.getattr = [](const char* p, struct stat* st, fuse_file_info* fi) { return Self().GetAttr(p, st, fi); };
    o.readdir = [](const char* p, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                   fuse_readdir_flags flags) { return Self().ReadDir(p, buf, fill, flags); };
    o.mkdir = [](const char* p, mode_t) { return Self().MakeDir(p); };
    o.unlink = [](const char* p) { return Self().Unlink(p); };
    o.rmdir = [](const char* p) { return Self().RemoveDir(p); };
    o.rename = [](const char*, const char*, unsigned int) { return -ENOTSUP; };
    o.chmod = [](const char*, mode_t, fuse_file_info*) { return -ENOTSUP; };
    o.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return -ENOTSUP; };
    o.truncate = [](const char* p, off_t size, fuse_file_info* fi) { return Self().Truncate(p, size, fi); };
    o.open = [](const char* p, fuse_file_info* fi) { return Self().Open(p, fi); };
    o.create = [](const char* p, mode_t, fuse_file_info* fi) { return Self().Create(p, fi); };
    o.read = [](const char*, char* out, size_t size, off_t offset, fuse_file_info* fi) {
      return Self().Read(out, size, offset, fi);
    };
    o.write = [](const char*, const char* bytes, size_t size, off_t offset, fuse_file_info* fi) {
      return Self().Write(bytes, size, offset, fi);
    };
    o.flush = [](const char*, fuse_file_info* fi) { return Self().Flush(fi); };
    o.fsync = [](const char*, int, fuse_file_info* fi) { return Self().Flush(fi); };
    o.release = [](const char*, fuse_file_info* fi) { return Self().Release(fi); };
    o.utimens = [](const char* p, const struct timespec*, fuse_file_info*) { return Self().Utimens(p); };
    return o;
  }();
  return ops;
}

}  // namespace qelix::fendrel
