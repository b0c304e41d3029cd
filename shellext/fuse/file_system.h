// The stored files of the catalogue's databases as a FUSE file system.
//
//   /                      every database of the catalogue, as a folder
//   /DATABASE/...          the database's tree of stored files
//
// Reading a file fetches it once when it is opened (GetDataFile) and
// serves the reads from that copy until it is closed. A file created or
// opened for writing is kept until it is closed (or flushed) and then
// stored whole with one AddDataFile (block flags 0); unlink and rmdir
// delete (DeleteDataFile), mkdir makes a folder. Rename, chmod and chown
// answer ENOTSUP; databases cannot be made or removed here (EPERM). Every
// engine refusal becomes an errno. Listings and attributes are kept for a
// brief while and dropped by any change made through the mount.
#pragma once

#define FUSE_USE_VERSION 314
#include <fuse3/fuse.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shellext/fuse/item_buffer.h"
#include "shellext/fuse/listing_cache.h"
#include "shellext/stored/databases.h"
#include "shellext/stored/item_path.h"

namespace qelix::fendrel {

struct FileSystemOptions {
  std::chrono::milliseconds cache_age{1000};  // listings here, entries and attributes in the kernel
  uint64_t memory_budget = 256ull << 20;      // bytes of open files held in memory
};

// The errno for an engine status; `not_found` for the engine's plain
// refusal (kFailed), whose meaning depends on the call.
int ErrnoOf(const engine::Status& status, int not_found);

class FileSystem {
 public:
  FileSystem(Databases& databases, FileSystemOptions options);
  ~FileSystem();

  // The operation table; each operation finds this object as the FUSE
  // context's private data (given to fuse_new).
  static const fuse_operations& Operations();

 private:
  struct OpenFile;

  int GetAttr(const char* path, struct stat* st, fuse_file_info* fi);
  int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, fuse_readdir_flags flags);
  int MakeDir(const char* path);
  int Unlink(const char* path);
  int RemoveDir(const char* path);
  int Truncate(const char* path, off_t size, fuse_file_info* fi);
  int Open(const char* path, fuse_file_info* fi);
  int Create(const char* path, fuse_file_info* fi);
  int Read(char* out, size_t size, off_t offset, fuse_file_info* fi);
  int Write(const char* bytes, size_t size, off_t offset, fuse_file_info* fi);
  int Flush(fuse_file_info* fi);
  int Release(fuse_file_info* fi);
  int Utimens(const char* path);
  void Init(fuse_conn_info* conn, fuse_config* config);

  // Folder listing of a database folder, from the cache or the engine.
  int Listing(const ItemPath& folder, std::shared_ptr<const ShownListing>* listing);
  // What `item` is: 0 with *entry filled, or an errno.
  int Lookup(const ItemPath& item, engine::StoredEntry* entry);
  // Checks that `item` may be made: a new name in an existing folder of a database.
  int CheckNew(const ItemPath& item);
  int Store(OpenFile& file);
  void FillStat(bool folder, uint64_t size, struct stat* st) const;
  // The size of the file being written as `item`, when one is.
  bool PendingSize(const ItemPath& item, uint64_t* size) const;
  void AddPending(OpenFile* file);
  void RemovePending(OpenFile* file);
  // Hands `file` to the table of open files; the handle FUSE keeps for it.
  uint64_t Keep(std::unique_ptr<OpenFile> file);
  // Takes the file of handle `fh` back out of the table.
  std::unique_ptr<OpenFile> Take(uint64_t fh);

  Databases& databases_;
  const FileSystemOptions options_;
  ListingCache cache_;
  MemoryBudget budget_;
  const uid_t uid_;
  const gid_t gid_;
  const struct timespec mounted_;
  mutable std::mutex pending_mutex_;
  std::multimap<std::string, OpenFile*> pending_;  // files open for writing, by item path
  std::mutex open_mutex_;
  // Every open file; those still here at the end (unmounted while open)
  // are stored when changed and freed by the destructor.
  std::map<OpenFile*, std::unique_ptr<OpenFile>> open_;
};

}  // namespace qelix::fendrel
