/*
 * Lets the user pick document sources. A QFileSystemModel subclass adds a check box to each folder
 * and keeps the checked paths in the order they were checked. A worker thread walks the mail store
 * and posts the folders it finds back to the dialog's thread. The constructor reads an existing
 * ";"-list into both tabs before starting the walk, and sources() writes them back as the checked
 * folders followed by "mail:". The destructor stops the walk and joins the thread.
 */
#include "app/qelix/doc_path_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "app/qelix/strings.h"
#include "common/text/text.h"
#include "retrieval/mail/mail_source.h"

namespace qelix::app {

namespace {

// Marks the mail source: matched case-insensitively when reading, and written exactly so by
// sources().
constexpr const char* kMailSource = "mail:";

// Strips trailing slashes so "/home/a/" and "/home/a" become one entry; a lone "/" is kept.
QString WithoutTrailingSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

}  // namespace

// The file system's folders, each with a check box; the checked folders
// keep the order in which they were checked.
class CheckableFolders : public QFileSystemModel {
 public:
  explicit CheckableFolders(QObject* parent) : QFileSystemModel(parent) {}

  const QStringList& checked() const { return checked_; }
  // The path is normalised first, so checking a folder already checked, or unchecking one that is
  // not, changes nothing.
  void SetChecked(const QString& folder, bool on) {
    const QString path = WithoutTrailingSlash(folder);
    if (on == checked_.contains(path)) return;
    if (on) checked_.push_back(path);
    else checked_.removeAll(path);
    const QModelIndex at = index(path);
    // Only a folder the model has already loaded gets a repaint signal; any other shows its state
    // once loaded, because data() reads checked_.
    if (at.isValid()) emit dataChanged(at, at, {Qt::CheckStateRole});
  }

  // Only the name column gets a check box.
  Qt::ItemFlags flags(const QModelIndex& at) const override {
    Qt::ItemFlags f = QFileSystemModel::flags(at);
    return at.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
  }
  QVariant data(const QModelIndex& at, int role) const override {
    if (role == Qt::CheckStateRole && at.column() == 0)
      return checked_.contains(filePath(at)) ? Qt::Checked : Qt::Unchecked;
    return QFileSystemModel::data(at, role);
  }
  bool setData(const QModelIndex& at, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || at.column() != 0) return QFileSystemModel::setData(at, value, role);
    SetChecked(filePath(at), value.toInt() == Qt::Checked);
    // Returning true tells the view the check was taken.
    return true;
  }

 private:
  QStringList checked_;
};

struct DocPathDialog::MailFolderNode {
  QString name;
  QStringList messages;
};

DocPathDialog::DocPathDialog(const QString& sources, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Str(kStrDocPathTitle));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  const QStringList tab_names = Str(kStrDocPathTabs).split(',');

  model_ = new CheckableFolders(this);
  // Lists only folders, without "." and "..".
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  folders_ = new QTreeView(tabs_);
  folders_->setModel(model_);
  // Hides every column except the name.
  for (int column = 1; column < model_->columnCount(); ++column) folders_->hideColumn(column);
  folders_->header()->hide();
  tabs_->addTab(folders_, tab_names.value(0));

  auto* mail_page = new QWidget(tabs_);
  auto* mail_layout = new QVBoxLayout(mail_page);
  mail_layout->addWidget(new QLabel(Str(kStrMailFound), mail_page));
  mail_ = new QTreeWidget(mail_page);
  mail_->setHeaderHidden(true);
  mail_layout->addWidget(mail_);
  include_mail_ = new QCheckBox(Str(kStrIncludeMail), mail_page);
  mail_layout->addWidget(include_mail_);
  tabs_->addTab(mail_page, tab_names.value(1));

  // An entry starting with "mail:" ticks the include box; every other non-empty entry is checked,
  // in list order.
  for (const QString& item : sources.split(';', Qt::SkipEmptyParts)) {
    const QString source = item.trimmed();
    if (source.startsWith(QLatin1String(kMailSource), Qt::CaseInsensitive)) include_mail_->setChecked(true);
    else if (!source.isEmpty()) model_->SetChecked(source, true);
  }
  // The tree opens at the first checked folder, or at the home folder when none is checked.
  const QString shown = model_->checked().isEmpty() ? QDir::homePath() : model_->checked().front();
  folders_->setCurrentIndex(model_->index(shown));
  folders_->scrollTo(model_->index(shown));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(460, 420);
  // Started last, so the mail widgets exist before any result can arrive.
  StartMailWalk();
}

DocPathDialog::~DocPathDialog() {
  stop_->store(true);
  // Join waits for the walker, which reads the flag between messages, so a message being read
  // finishes first.
  if (walker_.joinable()) walker_.join();
}

void DocPathDialog::StartMailWalk() {
  QPointer<DocPathDialog> self(this);
  // The thread holds its own share of the stop flag and a QPointer to the dialog rather than the
  // raw this.
  walker_ = std::thread([self, stop = stop_] {
    std::vector<MailFolderNode> folders;
    if (std::unique_ptr<mail::MailSource> source = mail::MailSource::Open(mail::StoreEnvironment::FromProcess(), false)) {
      mail::MessageEntry entry;
      while (!stop->load() && source->Next(&entry)) {
        const QString folder = QString::fromStdString(text::Cp1251ToUtf8(entry.folderName));
        // Consecutive messages of one folder share a node; a folder that comes back after another
        // one starts a new node.
        if (folders.empty() || folders.back().name != folder) folders.push_back({folder, {}});
        const std::string& name = entry.displayName;
        // Only the text after the last '/' or '\' is listed as the message name.
        const size_t slash = name.find_last_of("/\\");
        folders.back().messages.push_back(
            QString::fromStdString(text::Cp1251ToUtf8(slash == std::string::npos ? name : name.substr(slash + 1))));
      }
    }
    // A stopped walk posts nothing, so mail_listed stays false.
    if (stop->load()) return;
    // Delivered on the dialog's thread; dropped when the dialog is gone.
    QMetaObject::invokeMethod(
        self.data(), [self, folders = std::move(folders)] { if (self) self->ShowMail(folders); },
        Qt::QueuedConnection);
  });
}

// An empty walk, including one whose mail store failed to open, leaves the tree empty but still
// marks the mail as listed.
void DocPathDialog::ShowMail(const std::vector<MailFolderNode>& folders) {
  mail_->clear();
  if (!folders.empty()) {
    auto* root = new QTreeWidgetItem(mail_, {Str(kStrMailRoot)});
    for (const MailFolderNode& folder : folders) {
      auto* node = new QTreeWidgetItem(
          root, {QStringLiteral("%1 (%2)").arg(folder.name).arg(folder.messages.size())});
      for (const QString& message : folder.messages) new QTreeWidgetItem(node, {message});
    }
    mail_->expandAll();
  }
  mail_listed_ = true;
}

void DocPathDialog::SetFolderChecked(const QString& folder, bool checked) { model_->SetChecked(folder, checked); }

QString DocPathDialog::sources() const {
  QStringList list = model_->checked();
  // Example: folders /a then /b checked, plus the ticked box, give "/a;/b;mail:".
  if (include_mail_->isChecked()) list.push_back(QLatin1String(kMailSource));
  return list.join(';');
}

}  // namespace qelix::app
