// Where the document viewer plugs in: "Open Document" and "Contents" go
// through these two functions only. Until the viewer is built they say so.
#pragma once

#include <QWidget>

#include "app/qelix/session.h"

namespace qelix::app {

// Shows the document `doc` of the open database.
void OpenDocument(QWidget* parent, Session& session, const DocumentInfo& doc);
// Shows the open database's start page or its folder.
void ShowContents(QWidget* parent, Session& session);

}  // namespace qelix::app
