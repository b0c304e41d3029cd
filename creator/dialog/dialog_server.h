// The creator's component server with its progress dialog: the Qt
// application runs on the main thread and the component server on a
// thread of its own; the program ends when the operation has ended (or
// the server went idle without one).
#pragma once

#include <string>

#include "creator/component_server.h"

namespace qelix::creator::dialog {

// Whether a display is there to show the dialog on.
bool ScreenAvailable();

// Shows `startup_error` (when not empty) and returns 1; otherwise serves
// with the dialog. Returns the program's exit status.
int ServeWithDialog(int argc, char** argv, ComponentServerOptions options,
                    const std::string& startup_error);

}  // namespace qelix::creator::dialog
