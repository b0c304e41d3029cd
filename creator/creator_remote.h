// Remoting of the creator's interfaces: registers how IDocBaseCreator and
// the one-way ICreatorNotifyWindow cross a Link. The server and its
// clients call it before the first object crosses; calling it again does
// nothing.
#pragma once

namespace qelix::creator {

void RegisterCreatorRemoting();

}  // namespace qelix::creator
