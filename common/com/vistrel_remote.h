// Remoting of the document viewer's interface IVistrel: the viewer process
// and its clients call it before the first object crosses; calling it
// again does nothing.
#pragma once

namespace qelix::com {

void RegisterVistrelRemoting();

}  // namespace qelix::com
