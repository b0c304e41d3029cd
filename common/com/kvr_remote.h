// Remoting of the engine's interfaces: registers how IKVRFlat, IKVRRecord,
// IKVRSearch, IKVRPage, IKVRVoc and the event interface IKVREvents (one-way)
// cross a Link. Both the host and its clients call it before the first
// object crosses; calling it again does nothing.
#pragma once

namespace qelix::com {

void RegisterKVRRemoting();

}  // namespace qelix::com
