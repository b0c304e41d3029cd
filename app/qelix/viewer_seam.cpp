/*
 * Both viewer entry points ignore their session and document and just tell the user in a message
 * box that the viewer is missing.
 */
#include "app/qelix/viewer_seam.h"

#include <QMessageBox>

#include "app/qelix/strings.h"

namespace qelix::app {

namespace {
void ViewerMissing(QWidget* parent) {
  QMessageBox::information(parent, Str(kStrProductName), Str(kStrViewerMissing));
}
}  // namespace

void OpenDocument(QWidget* parent, Session&, const DocumentInfo&) { ViewerMissing(parent); }

void ShowContents(QWidget* parent, Session&) { ViewerMissing(parent); }

}  // namespace qelix::app
