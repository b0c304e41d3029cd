// `creator update` and `creator combine`: the update and combine
// operations headless, with a progress bar on a terminal and Ctrl-C as
// Stop. Each answers the process's exit status: 0 on success, 1 when the
// operation failed or was stopped, 2 for bad usage.
#pragma once

namespace qelix::creator {

// creator update --name NAME [--sources "PATH[;PATH...]"] [--flags N]
int UpdateCommand(int argc, char** argv);

// creator combine --first A --second B --target T [--delete-sources]
int CombineCommand(int argc, char** argv);

}  // namespace qelix::creator
