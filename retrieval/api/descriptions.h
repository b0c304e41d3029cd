// Description files: members given by hand for a folder tree or a single
// document. For the document /a/b.doc the files /.dscr, /a/.dscr and
// /a/b.doc.dscr are read in this order; each "KEY=VALUE" line sets the
// member KEY (overwriting one of exactly that name, else appending), so
// later files override earlier ones. Paths that are not absolute (virtual
// prefixes) have none.
//
// Only folders from the request's description root down count (without a
// root, only the document's own folder): a file planted above the sources
// the user named sets nothing. Only regular files are read, opened without
// following a link and without blocking, so a FIFO or a device in their
// place cannot stall the walk; anything else is skipped.
#pragma once

#include <string_view>

#include "common/draxil/request.h"

namespace qelix::draxil {

inline constexpr std::string_view kDescriptionSuffix = ".dscr";

void ApplyDescriptionFiles(std::string_view documentPath, RetrievalRequest& request);

// Sets member `name` to `value` as a description line does.
void SetDescriptionMember(RetrievalRequest& request, std::string_view name, std::string_view value);

}  // namespace qelix::draxil
