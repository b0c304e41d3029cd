/*
 * A Qt main window that browses stored items. The top level lists database names; below it,
 * ShowFolder lists a folder through a database Connection and hands the rows to StoredModel.
 * folder_ holds the folder shown, and each action takes a model row that ItemAt turns into an
 * Item; a row outside the model stands for the shown folder itself. Actions run their database
 * work through databases_.With for the item's database and report failure in a warning box titled
 * kTitle. Where RefreshOr is used, they re-list after success.
 */
#include "shellext/browser/browser_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "shellext/browser/dialogs.h"
#include "shellext/stored/add_files.h"
#include "shellext/stored/extract.h"

namespace qelix::fendrel {

namespace {

const QString kTitle = QStringLiteral("QELIX Browser");

std::string Std(const QString& s) { return s.toStdString(); }

// Only local-file URLs count; other URLs are dropped, and a clipboard without URLs gives an empty
// list.
QStringList ClipboardFiles() {
  QStringList files;
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return files;
}

}  // namespace

BrowserWindow::BrowserWindow(Databases& databases, QWidget* parent)
    : QMainWindow(parent),
      databases_(databases),
      model_(new StoredModel(this)),
      view_(new QTreeView(this)),
      location_(new QLineEdit(this)) {
  resize(640, 480);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setSortingEnabled(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->header()->setSortIndicator(StoredModel::kName, Qt::AscendingOrder);
  view_->setColumnWidth(StoredModel::kName, 240);
  view_->setColumnWidth(StoredModel::kSize, 120);
  view_->setColumnWidth(StoredModel::kType, 160);
  setCentralWidget(view_);
  // Activation follows the desktop: a single or a double click.
  connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { Open(index.row()); });
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = view_->indexAt(at);
    // Clicking empty space gives row -1, so the menu then acts on the shown folder. exec blocks,
    // and the returned menu is destroyed when the statement ends.
    ContextMenu(index.isValid() ? index.row() : -1)->exec(view_->viewport()->mapToGlobal(at));
  });

  auto* bar = addToolBar(QStringLiteral("Location"));
  bar->setMovable(false);
  QAction* up = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral("Up"));
  // Backspace goes up; at the top there is no parent and nothing happens.
  up->setShortcut(Qt::Key_Backspace);
  connect(up, &QAction::triggered, this, [this] {
    if (!folder_.IsTop()) ShowFolder(folder_.Parent());
  });
  location_->setReadOnly(true);
  bar->addWidget(location_);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The File menu acts on the current row. Delete needs a valid row, while Properties falls back
  // to the shown folder.
  auto current = [this] {
    const QModelIndex index = view_->currentIndex();
    return index.isValid() ? index.row() : -1;
  };
  connect(file->addAction(QStringLiteral("&Delete")), &QAction::triggered, this, [this, current] {
    if (current() >= 0) Delete(current());
  });
  connect(file->addAction(QStringLiteral("P&roperties")), &QAction::triggered, this,
          [this, current] { Properties(current()); });
  file->addSeparator();
  connect(file->addAction(QStringLiteral("&Close")), &QAction::triggered, this, &QWidget::close);
  statusBar()->addWidget(new QLabel(kTitle, this));
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::Message(const QString& text) { QMessageBox::warning(this, kTitle, text); }

bool BrowserWindow::RefreshOr(const engine::Status& status, const QString& failure) {
  if (!status.ok()) {
    Message(failure);
    return false;
  }
  Refresh();
  return true;
}

// Types are cached per lowercase extension in types_, so files with the same suffix share one type
// and icon, and files without a suffix share the empty key. The MIME type is matched by name only.
// An unknown type gives File with the generic file icon; a known one takes its theme icon, then
// its generic theme icon, then that fallback.
void BrowserWindow::TypeOf(const QString& name, BrowserRow* row) {
  const QString extension = QFileInfo(name).suffix().toLower();
  auto known = types_.find(extension);
  if (known == types_.end()) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QIcon fallback = icons_.icon(QFileIconProvider::File);
    std::pair<QString, QIcon> type{QStringLiteral("File"), fallback};
    if (!mime.isDefault()) {
      type.first = mime.comment();
      type.second = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
    }
    known = types_.insert(extension, type);
  }
  row->type = known->first;
  row->icon = known->second;
}

std::vector<BrowserRow> BrowserWindow::Rows(const std::vector<engine::StoredEntry>& entries) {
  std::vector<BrowserRow> rows;
  for (const engine::StoredEntry& entry : entries) {
    BrowserRow row;
    row.name = QString::fromStdString(entry.name);
    row.folder = entry.folder;
    row.size = ShownSize(entry);
    // Folders get a fixed type and the folder icon without a MIME lookup.
    if (entry.folder) {
      row.type = QStringLiteral("Folder");
      row.icon = icons_.icon(QFileIconProvider::Folder);
    } else {
      TypeOf(row.name, &row);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BrowserWindow::ShowFolder(const ItemPath& folder) {
  folder_ = folder;
  std::vector<engine::StoredEntry> entries;
  // At the top, each database name becomes a folder entry.
  if (folder.IsTop()) {
    std::vector<std::string> names;
    if (databases_.Names(&names, true).ok()) {
      for (const std::string& name : names) entries.push_back({name, true, 0});
    }
  } else {
    // A folder that cannot be listed shows no items.
    databases_.With(folder.database, [&](engine::Connection& c) { return c.ListFolder(folder.Inside(), &entries); });
    entries = ShownListing(std::move(entries), folder.IsDatabase()).entries();
  }
  model_->SetRows(Rows(entries));
  // Setting new rows resets sorting to name ascending, whatever order the user had chosen.
  view_->header()->setSortIndicator(StoredModel::kName, Qt::AscendingOrder);
  const QString path = QString::fromStdString(folder.Text());
  // The top has an empty path, so the location shows only kTitle there.
  location_->setText(path.isEmpty() ? kTitle : kTitle + "/" + path);
  setWindowTitle(path.isEmpty() ? kTitle : path + " - " + kTitle);
}

// A linear search by shown name, giving -1 when no row has that name.
int BrowserWindow::RowNamed(const QString& name) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->Row(row).name == name) return row;
  }
  return -1;
}

BrowserWindow::Item BrowserWindow::ItemAt(int row) const {
  // A row outside the model means the shown folder, marked as a folder, so menu actions on empty
  // space apply to it.
  if (row < 0 || row >= model_->rowCount()) return Item{folder_, true};
  const BrowserRow& shown = model_->Row(row);
  return Item{folder_.Child(Std(shown.name)), shown.folder};
}

void BrowserWindow::Open(int row) {
  const Item item = ItemAt(row);
  // ItemAt has already mapped a bad row to the shown folder, so this check keeps Open from
  // reopening that folder.
  if (row < 0) return;
  if (item.folder) return ShowFolder(item.path);
  std::vector<uint8_t> bytes;
  const engine::Status s = databases_.With(item.path.database, [&](engine::Connection& c) {
    return c.FetchFileBytes(item.path.Inside(), &bytes);
  });
  // The temporary folder is made on the first open and kept in opened_, so opened files outlive
  // this call.
  if (!opened_) opened_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/fendrel-XXXXXX");
  // Each opened file gets a folder of its own: names from other folders may repeat.
  const std::vector<std::string> relative = {std::to_string(++opened_count_), item.path.Name()};
  // A failed fetch, an invalid temporary folder or a failed write all give the same message and
  // open nothing.
  if (!s.ok() || !opened_->isValid() || WriteOut(Std(opened_->path()), relative, bytes, true) != 0) {
    Message(QStringLiteral("Error Extracting item"));
    return;
  }
  // The path is rebuilt from the numbered folder and the item name, for example 3/report.doc under
  // the temporary folder.
  const QString path = opened_->filePath(QString::fromStdString(relative[0] + "/" + relative[1]));
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {path}))
    Message(QStringLiteral("Can't open %1: xdg-open did not start").arg(path));
}

bool BrowserWindow::ExtractInto(const Item& item, const std::string& target,
                                std::vector<std::string> relative) {
  // Passed to Extract to ask the user before an existing path is replaced; only Yes allows the
  // replacement.
  auto ask = [this](const std::string& path) {
    return QMessageBox::question(this, kTitle,
                                 QStringLiteral("%1 already exists. Replace it?").arg(QString::fromStdString(path))) ==
           QMessageBox::Yes;
  };
  const engine::Status s = databases_.With(item.path.database, [&](engine::Connection& c) {
    return fendrel::Extract(c, item.path, item.folder, target, relative, ask);
  });
  if (!s.ok()) Message(QStringLiteral("Error Extracting item"));
  return s.ok();
}

bool BrowserWindow::Extract(int row) {
  const Item item = ItemAt(row);
  // A database has no place it came from.
  if (item.path.IsTop() || item.path.IsDatabase()) {
    Message(QStringLiteral("Error Extracting item"));
    return false;
  }
  // The item is extracted under / into the folders that OriginFolders gives for its path.
  return ExtractInto(item, "/", OriginFolders(item.path));
}

bool BrowserWindow::ExtractTo(int row, const QString& folder) {
  const Item item = ItemAt(row);
  // Unlike Extract, this accepts a whole database; the chosen folder is the target, with no extra
  // folders.
  if (item.path.IsTop() || folder.isEmpty()) {
    Message(QStringLiteral("Error Extracting item"));
    return false;
  }
  return ExtractInto(item, Std(folder), {});
}

bool BrowserWindow::Paste(int row) {
  const Item item = ItemAt(row);
  const QStringList files = ClipboardFiles();
  // Paste needs a folder below the top, which through ItemAt includes the shown folder for row -1,
  // and at least one local file.
  if (!item.folder || item.path.IsTop() || files.isEmpty()) return false;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(Std(f));

  AddFilesDialog dialog(this);
  dialog.show();
  QString first_problem;
  AddProgress progress;
  progress.file = [&](const std::string& path) { dialog.Showing(QString::fromStdString(path)); };
  progress.skipped = [&](const std::string& path, const std::string& why) {
    // Only the first skipped file is kept, so one message covers the whole paste.
    if (first_problem.isEmpty()) first_problem = QString::fromStdString(path + ": " + why);
  };
  progress.cancelled = [&] { return dialog.cancelled(); };
  AddCounts counts;
  const engine::Status s = databases_.With(item.path.database, [&](engine::Connection& c) {
    return PasteInto(c, item.path.Inside(), paths, progress, &counts);
  });
  dialog.hide();
  // Pending events are handled so the hidden dialog is gone before any message box appears.
  QApplication::processEvents();
  if (!s.ok() && first_problem.isEmpty()) first_problem = QString::fromStdString(s.message());
  // Refreshing even on a bad status shows the files stored before the failure.
  if (counts.stored > 0 || s.ok()) Refresh();
  if (!first_problem.isEmpty()) Message(QStringLiteral("Error adding file!\n") + first_problem);
  return s.ok() && counts.skipped == 0;
}

bool BrowserWindow::CreateFolder(int row, const QString& name) {
  const Item item = ItemAt(row);
  const std::string plain = Std(name);
  // Starts as a failure, so an unusable target or name ends in the same message as a failed
  // MakeFolder.
  engine::Status s(engine::kFailed, "not a folder name");
  // The name must pass IsPlainName and Representable. The folder is made as a child of the row's
  // folder, or of the shown folder for row -1.
  if (item.folder && !item.path.IsTop() && IsPlainName(plain) && Representable(plain)) {
    const ItemPath made = item.path.Child(plain);
    s = databases_.With(made.database, [&](engine::Connection& c) { return c.MakeFolder(made.Inside()); });
  }
  return RefreshOr(s, QStringLiteral("Can't create folder!"));
}

bool BrowserWindow::Delete(int row) {
  const Item item = ItemAt(row);
  engine::Status s(engine::kFailed, "a database is not deleted here");
  // Databases and the top are not deleted here, and row -1 is refused, so the shown folder cannot
  // be deleted through it.
  if (row >= 0 && !item.path.IsTop() && !item.path.IsDatabase()) {
    s = databases_.With(item.path.database, [&](engine::Connection& c) { return c.DeleteFile(item.path.Inside()); });
  }
  return RefreshOr(s, QStringLiteral("Error deleting file!"));
}

void BrowserWindow::Properties(int row) {
  const Item item = ItemAt(row);
  if (item.path.IsTop()) return;
  // The database test comes first, because a database row is also a folder.
  const QString kind = item.path.IsDatabase() ? QStringLiteral("DataBase")
                       : item.folder          ? QStringLiteral("Folder")
                                              : QStringLiteral("File");
  PropertiesDialog dialog(QString::fromStdString(item.path.Inside()), QString::fromStdString(item.path.database),
                          kind, this);
  dialog.exec();
}

std::unique_ptr<QMenu> BrowserWindow::ContextMenu(int row) {
  const Item item = ItemAt(row);
  const bool top = item.path.IsTop();
  const bool database = item.path.IsDatabase();
  auto menu = std::make_unique<QMenu>(this);
  // Each action is enabled or not, and runs its lambda with the row captured when the menu was
  // built.
  auto add = [&](const QString& text, bool enabled, auto&& run) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, run);
  };
  add(QStringLiteral("Open"), row >= 0, [this, row] { Open(row); });
  add(QStringLiteral("Extract"), !top && !database, [this, row] { Extract(row); });
  add(QStringLiteral("Extract To ..."), !top, [this, row] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Folder"));
    if (!folder.isEmpty()) ExtractTo(row, folder);
  });
  // Paste is offered only when the clipboard holds local files at the moment the menu is built.
  add(QStringLiteral("&Paste"), item.folder && !top && !ClipboardFiles().isEmpty(), [this, row] { Paste(row); });
  // Shown but always disabled, with no handler.
  menu->addAction(QStringLiteral("Paste From..."))->setEnabled(false);
  menu->addSeparator();
  add(QStringLiteral("Create Folder"), item.folder && !top, [this, row] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("New Folder"),
                                               QStringLiteral("Type New Folder Name"), QLineEdit::Normal, {}, &ok);
    if (ok && !name.isEmpty()) CreateFolder(row, name);
  });
  add(QStringLiteral("&Delete"), row >= 0 && !top && !database, [this, row] { Delete(row); });
  menu->addSeparator();
  add(QStringLiteral("P&roperties"), !top, [this, row] { Properties(row); });
  return menu;
}

}  // namespace qelix::fendrel
