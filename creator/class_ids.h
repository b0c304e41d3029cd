// Identifiers of the creator's component class.
#pragma once

#include "common/com/guid.h"

namespace qelix::creator {

inline constexpr com::Guid CLSID_DocBaseCreator = com::MakeGuid("{1711CA78-315E-4009-B192-381EAEAF5BED}");
inline constexpr com::Guid IID_IDocBaseCreator = com::MakeGuid("{536D2893-A311-452B-A487-FC0CC4FB8AF4}");

}  // namespace qelix::creator
