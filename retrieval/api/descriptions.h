// Description files: members given by hand for a folder tree or a single
// document. For the document /a/b.doc the files /.dscr, /a/.dscr and
// /a/b.doc.dscr are read in this order; each "KEY=VALUE" line sets the
// member KEY (overwriting one of exactly that name, else appending), so
// later files override earlier ones. Files that cannot be opened are
// skipped; paths that are not absolute (virtual prefixes) have none.
#pragma once

#include <string_view>

#include "common/draxil/request.h"

namespace qelix::draxil {

inline constexpr std::string_view kDescriptionSuffix = ".dscr";

void ApplyDescriptionFiles(std::string_view documentPath, RetrievalRequest& request);

// Sets member `name` to `value` as a description line does.
void SetDescriptionMember(RetrievalRequest& request, std::string_view name, std::string_view value);

}  // namespace qelix::draxil
