// Mounting and unmounting the virtual folder.
//
// Mount() serves the file system of file_system.h at a mount point until
// it is unmounted (or the process is told to stop by SIGINT, SIGTERM or
// SIGHUP). In the background it returns in the calling process as soon
// as the mount is ready, as other FUSE file systems do, while a detached
// child serves it; the engine host is reached before the mount is made,
// so a missing engine is reported by Mount() itself.
//
// Unmount() never waits for open files: when the mount is busy it is
// detached (a lazy unmount) and the server ends once the last file is
// closed.
#pragma once

#include <string>

#include "shellext/fuse/file_system.h"

namespace qelix::fendrel {

struct MountOptions {
  std::string mount_point;
  bool foreground = false;
  FileSystemOptions file_system;
};

// $XDG_RUNTIME_DIR/qelix/browser (the runtime folder of the component
// layer), or "" when there is no private runtime folder.
std::string DefaultMountPoint();

// 0 once mounted (background) or once unmounted again (foreground);
// otherwise 1 with *error set.
int Mount(const MountOptions& options, std::string* error);

// 0 when `mount_point` is no longer mounted; otherwise 1 with *error set.
int Unmount(const std::string& mount_point, std::string* error);

// Whether `mount_point` is a mount point of this process's namespace
// (read from /proc/self/mountinfo, so a hung server cannot stall it).
bool IsMounted(const std::string& mount_point);

}  // namespace qelix::fendrel
