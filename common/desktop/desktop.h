// What a program asks of the user's desktop session: a private folder for
// temporary copies, starting programs detached, and the desktop's "open"
// of a file or link.
#pragma once

#include <string>
#include <vector>

namespace qelix::desktop {

// Makes `path` a folder of mode 0700 when missing; true when it exists as
// a folder of this user that nobody else may enter.
bool MakePrivateFolder(const std::string& path);

// The user's private temporary folder (TMPDIR or /tmp, "qelix-UID", mode
// 0700, owned by the user), created when missing; empty when it cannot be
// made safe.
std::string PrivateTempFolder();

// Starts `args` (no shell; a name without a slash is looked up in PATH)
// in a session of its own that outlives the caller and is never its
// zombie. True when the program was started (exec succeeded).
bool StartDetached(const std::vector<std::string>& args);

// Starts `xdg-open TARGET` detached, without a shell: the target is one
// argument whatever it holds. A target starting with '-' is passed as
// "./TARGET" so it cannot read as an option.
void OpenWithXdgOpen(const std::string& target);

}  // namespace qelix::desktop
