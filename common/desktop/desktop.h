// What a program asks of the user's desktop session: a private folder for
// temporary copies and the desktop's "open" of a file or link.
#pragma once

#include <string>

namespace qelix::desktop {

// Makes `path` a folder of mode 0700 when missing; true when it exists as
// a folder of this user that nobody else may enter.
bool MakePrivateFolder(const std::string& path);

// The user's private temporary folder (TMPDIR or /tmp, "qelix-UID", mode
// 0700, owned by the user), created when missing; empty when it cannot be
// made safe.
std::string PrivateTempFolder();

// Starts `xdg-open TARGET` detached, without a shell: the target is one
// argument whatever it holds. A target starting with '-' is passed as
// "./TARGET" so it cannot read as an option.
void OpenWithXdgOpen(const std::string& target);

}  // namespace qelix::desktop
