// The document server's view of the engine: attached files of open
// catalogue databases, looked up by exact name under the engine lock.
#pragma once

#include <memory>

#include "engine/http/document_source.h"

namespace qelix::service {

std::shared_ptr<http::DocumentSource> CatalogueDocumentSource();

}  // namespace qelix::service
